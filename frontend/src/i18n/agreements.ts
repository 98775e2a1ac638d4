// The terms of service and the privacy policy that ship with the program, readable offline. The
// Simplified Chinese text is the authoritative one. "{email}" stands for the support address.

import type { Locale } from "./locales";

export interface AgreementSection {
  readonly title: string;
  readonly paragraphs: readonly string[];
}

export interface AgreementDocument {
  readonly title: string;
  readonly introduction: readonly string[];
  readonly sections: readonly AgreementSection[];
}

export type AgreementKind = "terms" | "privacy";

export const agreementVersion = "2026-12-03";

export const agreements: Readonly<Record<AgreementKind, Readonly<Record<Locale, AgreementDocument>>>> = {
  "terms": {
    "zh-CN": {
      "title": "服务条款",
      "introduction": [
        "本条款是你与 Vellora 服务运营方（以下称“我们”）之间关于使用 Vellora 程序及其在线服务的约定，《隐私政策》与本条款一并适用。",
        "本地书库和阅读功能无需账号即可使用。注册前请仔细阅读本条款，特别是积分、扣费、退款和责任限制的内容；注册时勾选同意，即表示你接受本条款。"
      ],
      "sections": [
        {
          "title": "1. 服务范围",
          "paragraphs": [
            "Vellora 可导入和阅读 PDF、EPUB、CBZ、TXT、Markdown 文件和图片文件夹，并管理书库、书签和阅读进度。这些功能在你的设备上运行，无需账号，也无需联网。",
            "需要账号的在线服务包括：识别作品页面文字并翻译成你选择的语言、购买和使用积分、站内消息和客服咨询。翻译目前支持 PDF 和图片集，每次最多 1000 页、约 512 MiB。"
          ]
        },
        {
          "title": "2. 账号与资格",
          "paragraphs": [
            "请使用你本人能正常收信的邮箱注册，并设置 8 至 128 位字符的密码。忘记密码时需用注册邮箱发信至 {email} 核实身份，请保持该邮箱可用。",
            "请妥善保管密码，不要共用、出借或转让账号。通过你的账号进行的操作视为你本人的操作；发现账号被盗用时，请立即修改密码并发邮件至 {email} 告知我们。",
            "未满十八周岁的未成年人应在监护人同意和指导下使用在线服务，充值须经监护人同意。"
          ]
        },
        {
          "title": "3. 作品的权利",
          "paragraphs": [
            "你对作品享有的权利不因使用本服务而改变。提交翻译即表示你确认：你是作品的权利人，或已获得上传和翻译所需的授权，或该使用属于法律允许的范围。请勿上传违法或侵权内容。",
            "我们及受托处理的服务商只为完成你的任务、交付结果而处理上传的作品，不会公开、出售或另作他用。译文供你个人使用，你应确保对译文的使用合法。权利人认为权利受到侵害的，可发邮件至 {email} 通知我们，我们将及时核查处理。"
          ]
        },
        {
          "title": "4. 积分、充值与扣费",
          "paragraphs": [
            "积分是在线服务的计费单位。充值档位的金额、币种、积分数和赠送积分，以下单时界面显示的为准。中文界面使用支付宝或微信支付以人民币付款，其他界面语言使用 PayPal 以美元付款。支付渠道确认付款后，积分到账。",
            "积分不是货币，不计利息，不能提现或转让，除第 5 条所述退款外不能兑换现金。积分没有有效期。",
            "翻译按实际处理的页数扣除积分，每笔扣除都记入积分明细。余额不足时任务暂停，充值后可继续，只处理未完成的页面。因服务故障未能处理的页面不扣积分，已扣的将退回。"
          ]
        },
        {
          "title": "5. 订单问题与退款",
          "paragraphs": [
            "如已付款但积分未到账、订单待核实、重复付款或扣费有误，请不要再次付款，可通过程序内的订单咨询或发邮件至 {email} 联系我们。",
            "请提供注册邮箱、订单号、支付渠道、金额、付款时间，以及交易号或付款记录截图。我们绝不会索要你的账号密码、支付密码、验证码或银行卡号，请勿向任何人提供。",
            "核实后，我们将补发积分，或将重复支付及未能到账的款项原路退回。未使用的已购积分可申请退款，按对应金额原路退回，并扣回该次充值赠送的积分。到账时间取决于支付渠道。法律赋予你的其他权利不受影响。"
          ]
        },
        {
          "title": "6. 翻译结果与服务质量",
          "paragraphs": [
            "文字识别和翻译由第三方 AI 模型服务自动完成，可能有遗漏、错误或版式偏差，不等同于专业翻译，也不构成法律、医疗、财务等专业意见。重要内容请以原文为准并自行核实。",
            "我们尽力保持服务稳定，但网络、维护或第三方服务可能导致中断或延迟。在法律允许的范围内，我们对某一任务的责任以你为该任务支付的积分为限；因故意或重大过失造成的损失及法律不允许限制的责任除外。"
          ]
        },
        {
          "title": "7. 服务的变更与终止",
          "paragraphs": [
            "我们可能调整在线服务的功能、支持格式、充值档位和价格，但不影响已付款的订单；重大变更将通过站内消息提前告知。",
            "如你上传侵权或违法内容、以欺诈方式付款或干扰服务运行，我们可暂停或终止你的账号对在线服务的使用，并告知原因。你可随时停止使用，或发邮件至 {email} 申请注销账号。",
            "如我们永久停止在线服务，将至少提前 30 天通知，并退还未使用的已购积分。本地书库和阅读功能不受影响，设备上的数据仍归你保留。"
          ]
        },
        {
          "title": "8. 条款更新、争议与联系",
          "paragraphs": [
            "本条款随程序提供，程序会显示其更新及生效日期。重大变更会在生效前通过站内消息或程序提示告知；生效后继续使用在线服务即视为接受。不同意的，你可停止使用，并按第 5 条申请退还未使用的积分。",
            "本条款以简体中文版本为准。争议应先友好协商；协商不成的，依适用法律提交有管辖权的法院解决。你所在地法律对消费者的强制性保护不受影响。",
            "如有疑问，请通过程序内的意见反馈或发邮件至 {email} 联系我们。"
          ]
        }
      ]
    },
    "zh-TW": {
      "title": "服務條款",
      "introduction": [
        "本條款是你與 Vellora 服務營運方（以下稱「我們」）之間關於使用 Vellora 程式及其線上服務的約定，《隱私權政策》與本條款一併適用。",
        "本機書庫與閱讀功能不需帳號即可使用。註冊前請仔細閱讀本條款，特別是積分、扣點、退款與責任限制的內容；註冊時勾選同意，即表示你接受本條款。"
      ],
      "sections": [
        {
          "title": "1. 服務範圍",
          "paragraphs": [
            "Vellora 可匯入並閱讀 PDF、EPUB、CBZ、TXT、Markdown 檔案與圖片資料夾，並管理書庫、書籤和閱讀進度。這些功能在你的裝置上執行，不需帳號，也不需連網。",
            "需要帳號的線上服務包括：辨識作品頁面文字並翻譯成你選擇的語言、購買與使用積分、站內訊息與客服諮詢。翻譯目前支援 PDF 與圖片集，每次最多 1000 頁、約 512 MiB。"
          ]
        },
        {
          "title": "2. 帳號與資格",
          "paragraphs": [
            "請使用你本人能正常收信的電子郵件地址註冊，並設定 8 至 128 個字元的密碼。忘記密碼時，須以註冊信箱寄信至 {email} 核對身分，請保持該信箱可用。",
            "請妥善保管密碼，不要與他人共用、出借或轉讓帳號。透過你的帳號進行的操作視為你本人的操作；發現帳號遭盜用時，請立即變更密碼並寄信至 {email} 告知我們。",
            "未滿十八歲的未成年人應在法定代理人同意與指導下使用線上服務，儲值須經法定代理人同意。"
          ]
        },
        {
          "title": "3. 作品的權利",
          "paragraphs": [
            "你對作品享有的權利，不因使用本服務而改變。提交翻譯即表示你確認：你是作品的權利人，或已取得上傳與翻譯所需的授權，或該使用屬於法律允許的範圍。請勿上傳違法或侵權內容。",
            "我們及受託處理的服務供應商，僅為完成你的任務、交付結果而處理上傳的作品，不會公開、出售或另作他用。譯文供你個人使用，你應確保譯文的使用合法。權利人認為權利受到侵害者，可寄信至 {email} 通知我們，我們將及時查核處理。"
          ]
        },
        {
          "title": "4. 積分、儲值與扣點",
          "paragraphs": [
            "積分是線上服務的計費單位。各儲值方案的金額、幣別、積分數與贈送積分，以下單時介面顯示者為準。中文介面以支付寶或微信支付用人民幣付款，其他介面語言以 PayPal 用美元付款。支付管道確認付款後，積分即入帳。",
            "積分不是貨幣，不計利息，不得提領或轉讓，除第 5 條所述退款外不得兌換現金。積分沒有使用期限。",
            "翻譯依實際處理的頁數扣除積分，每筆扣點都會記入積分明細。餘額不足時任務暫停，儲值後可繼續，只處理未完成的頁面。因服務故障而未能處理的頁面不扣積分，已扣除者將退回。"
          ]
        },
        {
          "title": "5. 訂單問題與退款",
          "paragraphs": [
            "如已付款但積分未入帳、訂單待核實、重複付款或扣點有誤，請勿再次付款，可透過程式內的訂單諮詢或寄信至 {email} 與我們聯絡。",
            "請提供註冊信箱、訂單編號、支付管道、金額、付款時間，以及交易編號或付款紀錄截圖。我們絕不會向你索取帳號密碼、支付密碼、驗證碼或信用卡號，請勿提供給任何人。",
            "查核後，我們將補發積分，或將重複付款及未能入帳的款項退回原付款管道。未使用的已購積分可申請退款，依對應金額退回原付款管道，並收回該次儲值贈送的積分。退款入帳時間依支付管道而定。法律賦予你的其他權利不受影響。"
          ]
        },
        {
          "title": "6. 翻譯結果與服務品質",
          "paragraphs": [
            "文字辨識與翻譯由第三方 AI 模型服務自動完成，可能有遺漏、錯誤或版面偏差，不等同於專業翻譯，也不構成法律、醫療、財務等專業意見。重要內容請以原文為準並自行查證。",
            "我們盡力維持服務穩定，但網路、維護或第三方服務可能造成中斷或延遲。在法律允許的範圍內，我們對單一任務的責任以你為該任務支付的積分為限；因故意或重大過失造成的損失，以及法律不允許限制的責任，不在此限。"
          ]
        },
        {
          "title": "7. 服務的變更與終止",
          "paragraphs": [
            "我們可能調整線上服務的功能、支援格式、儲值方案與價格，但不影響已付款的訂單；重大變更將透過站內訊息事先告知。",
            "如你上傳侵權或違法內容、以詐欺方式付款或干擾服務運作，我們得暫停或終止你的帳號使用線上服務，並告知原因。你可隨時停止使用，或寄信至 {email} 申請刪除帳號。",
            "如我們永久停止線上服務，將至少提前 30 天通知，並退還未使用的已購積分。本機書庫與閱讀功能不受影響，裝置上的資料仍由你保有。"
          ]
        },
        {
          "title": "8. 條款更新、爭議與聯絡方式",
          "paragraphs": [
            "本條款隨程式提供，程式會顯示其更新及生效日期。重大變更會在生效前透過站內訊息或程式內提示告知；生效後繼續使用線上服務，即視為接受。不同意者，可停止使用，並依第 5 條申請退還未使用的積分。",
            "本條款以簡體中文版本為準。爭議應先友好協商；協商不成者，依適用法律提交有管轄權的法院解決。你所在地法律對消費者的強制性保護不受影響。",
            "如有疑問，請透過程式內的意見回饋或寄信至 {email} 與我們聯絡。"
          ]
        }
      ]
    },
    "en": {
      "title": "Terms of Service",
      "introduction": [
        "These Terms are an agreement between you and the operator of the Vellora service (\"we\" or \"us\") on the use of the Vellora program and its online service. The Privacy Policy applies together with these Terms.",
        "The local library and reading features can be used without an account. Before you register, please read these Terms carefully, especially the parts on points, charges, refunds and limitation of liability. By ticking the consent box when you register, you accept these Terms."
      ],
      "sections": [
        {
          "title": "1. Scope of the Service",
          "paragraphs": [
            "Vellora imports and displays PDF, EPUB, CBZ, TXT and Markdown files and image folders, and lets you manage your library, bookmarks and reading progress. These features run on your device and need neither an account nor a network connection.",
            "The online service requires an account and includes: recognizing the text on a work's pages and translating it into the language you choose; buying and using points; and in-app messages and support. Translation currently supports PDF works and image collections of up to 1000 pages and about 512 MiB per submission."
          ]
        },
        {
          "title": "2. Account and Eligibility",
          "paragraphs": [
            "Register with an e-mail address of your own at which you can receive mail, and choose a password of 8 to 128 characters. If you forget your password, you will need to write to {email} from your registered address to verify your identity, so keep that address working.",
            "Keep your password safe and do not share, lend or transfer your account. Actions taken through your account are treated as your own. If you find that someone else is using your account, change your password at once and let us know at {email}.",
            "Minors under 18 should use the online service only with the consent and guidance of a parent or guardian, and need that consent to buy points."
          ]
        },
        {
          "title": "3. Rights in Your Works",
          "paragraphs": [
            "Using the service does not change any rights you hold in your works. By submitting a work for translation you confirm that you own the rights to it, or have the permission needed to upload and translate it, or that the use is otherwise permitted by law. Do not upload unlawful or infringing content.",
            "We and the providers processing on our behalf handle uploaded works only to complete your task and deliver the results to you; we do not publish or sell them or use them for anything else. Translations are for your personal use, and you are responsible for using them lawfully. Rights holders who believe their rights have been infringed can notify us at {email}, and we will review the matter promptly."
          ]
        },
        {
          "title": "4. Points, Top-ups and Charges",
          "paragraphs": [
            "Points are the billing unit of the online service. The price, currency, number of points and bonus points of each top-up tier are as shown on screen when you place the order. With a Chinese interface you pay in Chinese yuan through Alipay or WeChat Pay; with any other interface language you pay in US dollars through PayPal. Points are credited once the payment channel confirms the payment.",
            "Points are not money, earn no interest and cannot be cashed out or transferred; apart from the refunds described in Section 5, they cannot be exchanged for cash. Points do not expire.",
            "Translation is charged in points for each page actually processed, and every charge is recorded in your points history. If your balance runs out, the task pauses; after a top-up you can continue it, and only the unfinished pages are processed. Pages that could not be processed because of a fault in the service are not charged, and points already deducted for them are returned."
          ]
        },
        {
          "title": "5. Order Problems and Refunds",
          "paragraphs": [
            "If you have paid but the points have not arrived, an order is awaiting verification, you paid twice or a charge looks wrong, do not pay again; contact us through the order inquiry in the program or by e-mail at {email}.",
            "Please give your registered e-mail address, the order number, the payment channel, the amount, the time of payment, and the transaction number or a screenshot of the payment record. We will never ask for your account password, payment password, verification codes or card number; do not give them to anyone.",
            "Once we have verified the case, we will credit the missing points or refund duplicate payments and payments that were not credited to the original payment method. You may also request a refund of purchased points you have not used: we refund the corresponding amount to the original payment method and withdraw the bonus points given with that top-up. How long a refund takes to arrive depends on the payment channel. Your other legal rights are not affected."
          ]
        },
        {
          "title": "6. Translation Results and Service Quality",
          "paragraphs": [
            "Text recognition and translation are performed automatically by a third-party AI model service. Results may contain omissions, errors or layout deviations; they are not equivalent to professional translation and are not legal, medical, financial or other professional advice. For anything important, rely on the original and check it yourself.",
            "We do our best to keep the service stable, but network problems, maintenance or third-party services may cause interruptions or delays. To the extent permitted by law, our liability for any single task is limited to the points you paid for that task; this limit does not apply to losses caused intentionally or by gross negligence, or to liability that the law does not allow to be limited."
          ]
        },
        {
          "title": "7. Changes and Termination of the Service",
          "paragraphs": [
            "We may change the online service's features, supported formats, top-up tiers and prices, but such changes do not affect orders already paid. We will announce material changes in advance through in-app messages.",
            "If you upload infringing or unlawful content, pay fraudulently or interfere with the operation of the service, we may suspend or end your account's use of the online service and will tell you why. You may stop using the service at any time, or ask us to delete your account by writing to {email}.",
            "If we decide to discontinue the online service permanently, we will give at least 30 days' notice and refund purchased points you have not used. The local library and reading features are not affected, and the data on your device remains yours."
          ]
        },
        {
          "title": "8. Updates to These Terms, Disputes and Contact",
          "paragraphs": [
            "These Terms come with the program, which shows the date on which they were updated and took effect. We will tell you about material changes before they take effect, through in-app messages or a notice in the program; if you keep using the online service after that, you accept the updated Terms. If you do not agree, you may stop using it and request a refund of unused points under Section 5.",
            "The Simplified Chinese version of these Terms is authoritative. Disputes should first be settled by friendly negotiation; failing that, they will be brought before a competent court under the applicable law. Mandatory consumer protections under the law of the place where you live are not affected.",
            "If you have questions, contact us through Feedback in the program or by e-mail at {email}."
          ]
        }
      ]
    },
    "ja": {
      "title": "利用規約",
      "introduction": [
        "本規約は、Vellora サービスの運営者（以下「当方」）とお客様との間で、Vellora アプリおよびそのオンラインサービスの利用について定めるものです。「プライバシーポリシー」も本規約とあわせて適用されます。",
        "ローカルのライブラリと閲覧機能は、アカウントなしで利用できます。登録の前に、本規約、特にポイント、課金、返金および責任の制限に関する部分をよくお読みください。登録時に同意欄にチェックを入れることで、本規約に同意したものとみなされます。"
      ],
      "sections": [
        {
          "title": "1. サービスの範囲",
          "paragraphs": [
            "Vellora では、PDF、EPUB、CBZ、TXT、Markdown のファイルと画像フォルダーを取り込んで閲覧し、ライブラリ、しおり、読書の進み具合を管理できます。これらの機能はお客様のデバイス上で動作し、アカウントもネットワーク接続も必要ありません。",
            "アカウントが必要なオンラインサービスには、作品ページの文字認識と指定した言語への翻訳、ポイントの購入と利用、アプリ内メッセージとサポートへのお問い合わせが含まれます。翻訳は現在 PDF と画像集に対応し、1 回あたり最大 1000 ページ、約 512 MiB までです。"
          ]
        },
        {
          "title": "2. アカウントと利用資格",
          "paragraphs": [
            "登録には、お客様ご本人が受信できるメールアドレスを使用し、8～128 文字のパスワードを設定してください。パスワードを忘れた場合は、登録メールアドレスから {email} へご連絡いただいて本人確認を行いますので、そのアドレスを使える状態に保ってください。",
            "パスワードは適切に管理し、アカウントを他人と共有、貸与または譲渡しないでください。お客様のアカウントで行われた操作は、お客様ご本人の操作とみなされます。不正利用に気づいた場合は、直ちにパスワードを変更し、{email} までご連絡ください。",
            "18 歳未満の方は、保護者の同意と指導のもとでオンラインサービスをご利用ください。ポイントの購入には保護者の同意が必要です。"
          ]
        },
        {
          "title": "3. 作品に関する権利",
          "paragraphs": [
            "本サービスを利用しても、お客様が作品について有する権利は変わりません。翻訳を申し込むことにより、お客様は、ご自身が作品の権利者であること、アップロードと翻訳に必要な許諾を得ていること、またはその利用が法律で認められる範囲内であることを確認したものとします。違法なコンテンツや権利を侵害するコンテンツはアップロードしないでください。",
            "当方および当方の委託を受けて処理を行う事業者は、お客様のタスクを完了して結果をお届けするためにのみアップロードされた作品を処理し、公開、販売その他の目的に使用することはありません。翻訳結果はお客様の個人的な利用のためのものであり、その利用が適法であることはお客様ご自身で確保してください。権利を侵害されたとお考えの権利者の方は、{email} までご通知ください。速やかに確認し、対応します。"
          ]
        },
        {
          "title": "4. ポイント、チャージおよび課金",
          "paragraphs": [
            "ポイントはオンラインサービスの課金単位です。各チャージプランの金額、通貨、ポイント数および特典ポイントは、注文時に画面に表示される内容に従います。表示言語が中国語の場合は Alipay（支付宝）または WeChat Pay により人民元で、その他の表示言語の場合は PayPal により米ドルでお支払いいただきます。決済サービスが支払いを確認すると、ポイントが付与されます。",
            "ポイントは通貨ではなく、利息は付かず、出金や譲渡もできません。第 5 条に定める返金を除き、現金と交換することはできません。ポイントに有効期限はありません。",
            "翻訳では、実際に処理したページ数に応じてポイントが差し引かれ、その都度ポイント明細に記録されます。残高が不足するとタスクは一時停止し、チャージ後に再開すると未完了のページだけが処理されます。サービス側の障害により処理できなかったページにはポイントがかからず、差し引かれたポイントは返還されます。"
          ]
        },
        {
          "title": "5. 注文に関する問題と返金",
          "paragraphs": [
            "支払ったのにポイントが付与されない、注文が確認待ちになっている、二重に支払った、課金に誤りがあるといった場合は、再度支払わずに、アプリ内の注文に関するお問い合わせ、または {email} へのメールでご連絡ください。",
            "登録メールアドレス、注文番号、決済サービス、金額、支払日時、および取引番号または支払記録のスクリーンショットをお知らせください。当方がアカウントのパスワード、決済用パスワード、認証コード、カード番号をお尋ねすることは決してありません。誰にも教えないでください。",
            "確認後、不足しているポイントを付与するか、二重払いや付与されなかった支払いの代金を元の支払方法に返金します。購入後に使用していないポイントについても返金を申請でき、該当する金額を元の支払方法に返金するとともに、そのチャージで付与された特典ポイントを差し引きます。返金が反映されるまでの期間は決済サービスによって異なります。法律上認められるその他の権利は影響を受けません。"
          ]
        },
        {
          "title": "6. 翻訳結果とサービス品質",
          "paragraphs": [
            "文字認識と翻訳は第三者の AI モデルサービスによって自動的に行われるため、結果に抜け、誤り、レイアウトのずれが生じることがあります。専門家による翻訳と同等のものではなく、法律、医療、財務その他の専門的な助言にもあたりません。重要な内容については原文を優先し、ご自身で確認してください。",
            "当方はサービスの安定に努めますが、ネットワーク、メンテナンス、第三者のサービスなどにより中断や遅延が生じることがあります。法律で認められる範囲で、個々のタスクに関する当方の責任は、お客様がそのタスクに支払ったポイントを上限とします。ただし、故意または重大な過失による損害、および法律上制限できない責任については、この限りではありません。"
          ]
        },
        {
          "title": "7. サービスの変更と終了",
          "paragraphs": [
            "当方は、オンラインサービスの機能、対応形式、チャージプランおよび価格を変更することがありますが、支払い済みの注文には影響しません。重要な変更は、アプリ内メッセージで事前にお知らせします。",
            "権利を侵害するコンテンツや違法なコンテンツのアップロード、不正な支払い、サービス運営の妨害があった場合、当方はお客様のアカウントによるオンラインサービスの利用を停止または終了することがあり、その理由をお知らせします。お客様はいつでも利用をやめることができ、{email} へのメールでアカウントの削除を申請できます。",
            "オンラインサービスを恒久的に終了する場合は、少なくとも 30 日前にお知らせし、未使用の購入済みポイントを返金します。ローカルのライブラリと閲覧機能は影響を受けず、デバイス上のデータは引き続きお客様のものです。"
          ]
        },
        {
          "title": "8. 規約の改定、紛争および連絡先",
          "paragraphs": [
            "本規約はアプリに同梱されており、改定日および発効日はアプリ上に表示されます。重要な変更は、発効前にアプリ内メッセージまたはアプリ内の通知でお知らせします。発効後もオンラインサービスを利用された場合は、改定後の規約に同意したものとみなします。同意されない場合は利用をやめ、第 5 条に従って未使用ポイントの返金を申請できます。",
            "本規約は簡体字中国語版を正本とします。紛争はまず誠実な協議による解決を図り、解決しない場合は、適用される法律に基づき管轄権を有する裁判所で解決します。お客様の居住地の法律が消費者に与える強行的な保護は影響を受けません。",
            "ご不明な点は、アプリ内のフィードバック、または {email} へのメールでお問い合わせください。"
          ]
        }
      ]
    }
  },
  "privacy": {
    "zh-CN": {
      "title": "隐私政策",
      "introduction": [
        "本政策说明 Vellora 服务运营方（以下称“我们”）在 Vellora 程序及在线服务中处理哪些信息、为何处理、如何保护，以及你享有的权利。",
        "本地功能的数据只留在你的设备上；只有在你注册、充值、提交翻译或联系客服时，完成该项服务所需的信息才会发送给我们。"
      ],
      "sections": [
        {
          "title": "1. 本地阅读数据",
          "paragraphs": [
            "导入的文件、书库目录、封面、分类、收藏、阅读进度、书签、阅读设置、界面语言、下载的译文和错误日志，都保存在本设备当前系统用户的数据文件夹中，不会发送给我们，除非你主动把日志等文件交给客服。",
            "导入的文档会复制到数据文件夹，图片文件夹和杂志目录则留在原处，仅作引用。从书库移除作品不会删除已复制的文件，你可以自行删除数据文件夹。"
          ]
        },
        {
          "title": "2. 账号与在线服务数据",
          "paragraphs": [
            "注册时你提供邮箱和密码。服务器只保存加盐的密码哈希，不保存密码明文；此外保存账号编号、积分余额与明细（含扣费作品的标题和页码）、订单、翻译任务、站内消息和客服咨询记录。",
            "登录后，设备上保存账号编号和登录凭据。凭据用操作系统的保护机制加密并绑定你的系统用户（Windows 上为系统的数据保护功能，Linux 上为保存在本设备的用户专属密钥），不以明文写入文件；密码不会写入程序的文件。退出登录即删除凭据。程序还记录本设备提交的任务对应哪部作品，以便取回译文。",
            "无论是否登录，程序启动时都会向服务查询新版本，首次启动时还会发送一次不含任何数据的启动通知。这些请求不含书库或账号信息；服务器会得知请求的 IP 地址和时间，仅用于服务运行和安全。"
          ]
        },
        {
          "title": "3. 上传作品与模型处理",
          "paragraphs": [
            "程序只在你为某部作品点击提交翻译时上传该作品，不会自动上传任何内容。上传内容为：全部页面图片或整个 PDF 文件、作品标题、作品在书库中的编号，以及源语言和目标语言。",
            "内容经加密连接传到我们的服务，再交由第三方 AI 模型服务识别和翻译页面文字。该服务商只能为此项处理使用这些内容，处理可能在你所在的国家或地区以外进行。我们不公开、不出售你的作品，也不将其用于训练模型等与交付结果无关的目的。",
            "服务确认收到前，程序在数据文件夹中保留一份待上传内容以便重试，确认后删除或被下次提交替换。译文下载后保存在本地书库。请勿提交含有他人敏感个人信息的内容。"
          ]
        },
        {
          "title": "4. 支付与其他外部服务",
          "paragraphs": [
            "充值通过支付宝、微信支付或 PayPal 完成。创建订单时，程序向我们发送所选档位、支付渠道和界面语言；支付渠道只收到完成交易所需的信息，如订单号、金额、币种和商品说明。",
            "付款在支付渠道的应用或页面中完成（扫码、程序内的支付宝页面或浏览器中的 PayPal 页面）。我们只从支付渠道获得付款结果、交易号和时间，不获取你的支付密码、银行卡号或账户余额。你向支付渠道提供的信息适用其自身的隐私政策。",
            "程序在浏览器中打开的付款或下载网页，以及你用来联系客服的邮件程序，按各自的规则处理信息。"
          ]
        },
        {
          "title": "5. 使用目的与对外提供",
          "paragraphs": [
            "我们只为以下目的使用上述信息：提供账号、翻译、积分、订单、消息和客服服务；核对付款和退款；保障安全、防范欺诈；履行法律义务。我们不出售个人信息，也不将其用于广告或用户画像。",
            "我们只在以下情形对外提供信息：向第三方 AI 模型服务提供待处理的页面；向支付渠道提供交易所需的信息；由受合同约束的云服务商代为存储和处理；依法律法规或有权机关的要求在必要范围内提供。其他情形将事先征得你的单独同意。"
          ]
        },
        {
          "title": "6. 保存期限与安全",
          "paragraphs": [
            "本地数据保存到你删除为止。账号信息、积分明细和咨询记录在账号存续期间保存。上传的页面只在任务处理期间（包括因积分不足而暂停的期间）保存，任务结束后删除；译文随任务保存以便你取回，直到你要求删除或注销账号。订单和交易记录按法定期限保存。",
            "数据传输使用 HTTPS 加密，服务器访问权限受到严格限制。能以你的系统用户身份使用本设备的人也可能使用你的登录状态，请保护好设备和系统账户。如发生个人信息安全事件，我们会依法及时告知你。"
          ]
        },
        {
          "title": "7. 你的选择与权利",
          "paragraphs": [
            "你可以只使用本地功能，自行决定是否提交作品；可以在程序中查看账号邮箱、积分余额与明细、订单、任务和消息，修改密码，退出登录，或删除数据文件夹以清除本地数据。",
            "你可以用注册邮箱发信至 {email}，要求查阅、复制或更正个人信息，删除上传的作品或译文，注销账号或撤回同意。我们会在核实身份后十五个工作日内答复。你也可以向个人信息保护主管部门投诉。"
          ]
        },
        {
          "title": "8. 未成年人、政策更新与联系",
          "paragraphs": [
            "未满十四周岁的儿童须经监护人同意才能注册和使用在线服务，其他未成年人应在监护人指导下使用。如发现未经监护人同意收集了儿童的个人信息，我们会尽快删除。",
            "本政策随程序提供，程序会显示其更新及生效日期。重大变更会在生效前通过站内消息或程序提示告知。本政策以简体中文版本为准。",
            "如有疑问，请发邮件至 {email} 联系我们。"
          ]
        }
      ]
    },
    "zh-TW": {
      "title": "隱私權政策",
      "introduction": [
        "本政策說明 Vellora 服務營運方（以下稱「我們」）在 Vellora 程式及線上服務中處理哪些資料、為何處理、如何保護，以及你享有的權利。",
        "本機功能的資料只留在你的裝置上；只有在你註冊、儲值、提交翻譯或聯絡客服時，完成該項服務所需的資料才會傳送給我們。"
      ],
      "sections": [
        {
          "title": "1. 本機閱讀資料",
          "paragraphs": [
            "匯入的檔案、書庫目錄、封面、分類、收藏、閱讀進度、書籤、閱讀設定、介面語言、下載的譯文與錯誤記錄檔，都儲存在本裝置目前系統使用者的程式資料夾中，不會傳送給我們，除非你主動將記錄檔等檔案提供給客服。",
            "匯入的文件會複製到程式資料夾，圖片資料夾與雜誌目錄則留在原處，僅作參照。從書庫移除作品不會刪除已複製的檔案，你可以自行刪除該資料夾。"
          ]
        },
        {
          "title": "2. 帳號與線上服務資料",
          "paragraphs": [
            "註冊時你提供電子郵件地址與密碼。伺服器只保存加鹽後的密碼雜湊值，不保存密碼明文；另保存帳號編號、積分餘額與明細（含扣點作品的標題與頁碼）、訂單、翻譯任務、站內訊息與客服諮詢紀錄。",
            "登入後，裝置上會保存帳號編號與登入憑證。憑證以作業系統的保護機制加密，並與你的系統使用者綁定（在 Windows 上為系統的資料保護功能，在 Linux 上為儲存在本裝置的使用者專屬金鑰），不以明文寫入檔案；密碼不會寫入程式的檔案。登出即刪除憑證。程式也會記錄本裝置提交的任務對應哪部作品，以便取回譯文。",
            "無論是否登入，程式啟動時都會向服務查詢新版本，首次啟動時也會傳送一次不含任何資料的啟動通知。這些請求不含書庫或帳號資料；伺服器會得知請求的 IP 位址與時間，僅用於服務運作與安全。"
          ]
        },
        {
          "title": "3. 上傳作品與模型處理",
          "paragraphs": [
            "程式只在你為某部作品點選提交翻譯時上傳該作品，不會自動上傳任何內容。上傳內容為：全部頁面圖片或整個 PDF 檔案、作品標題、作品在書庫中的編號，以及來源語言與目標語言。",
            "內容經加密連線傳送至我們的服務，再交由第三方 AI 模型服務辨識並翻譯頁面文字。該服務供應商只能為此項處理使用這些內容，處理可能在你所在的國家或地區以外進行。我們不公開、不出售你的作品，也不將其用於訓練模型等與交付結果無關的目的。",
            "服務確認收到前，程式會在程式資料夾中保留一份待上傳內容以便重試，確認後刪除，或由下次提交取代。譯文下載後儲存在本機書庫。請勿提交含有他人敏感個人資料的內容。"
          ]
        },
        {
          "title": "4. 支付與其他外部服務",
          "paragraphs": [
            "儲值透過支付寶、微信支付或 PayPal 完成。建立訂單時，程式會向我們傳送所選方案、支付管道與介面語言；支付管道只會收到完成交易所需的資料，例如訂單編號、金額、幣別與商品說明。",
            "付款在支付管道的 App 或頁面中完成（掃描 QR 碼、程式內的支付寶頁面或瀏覽器中的 PayPal 頁面）。我們只從支付管道取得付款結果、交易編號與時間，不會取得你的支付密碼、信用卡號或帳戶餘額。你提供給支付管道的資料，適用其本身的隱私權政策。",
            "程式在瀏覽器中開啟的付款或下載網頁，以及你用來聯絡客服的郵件程式，依各自的規則處理資料。"
          ]
        },
        {
          "title": "5. 使用目的與對外提供",
          "paragraphs": [
            "我們只為下列目的使用上述資料：提供帳號、翻譯、積分、訂單、訊息與客服服務；核對付款與退款；維護安全、防範詐欺；履行法律義務。我們不出售個人資料，也不將其用於廣告或建立使用者輪廓。",
            "我們只在下列情形對外提供資料：向第三方 AI 模型服務提供待處理的頁面；向支付管道提供交易所需的資料；由受契約約束的雲端服務供應商代為儲存與處理；依法令或主管機關的要求在必要範圍內提供。其他情形將事先取得你的個別同意。"
          ]
        },
        {
          "title": "6. 保存期限與安全",
          "paragraphs": [
            "本機資料保存至你刪除為止。帳號資料、積分明細與諮詢紀錄在帳號存續期間保存。上傳的頁面只在任務處理期間（包括因積分不足而暫停的期間）保存，任務結束後刪除；譯文隨任務保存以便你取回，直到你要求刪除或刪除帳號為止。訂單與交易紀錄依法定期限保存。",
            "資料傳輸使用 HTTPS 加密，伺服器存取權限受到嚴格限制。能以你的系統使用者身分使用本裝置的人，也可能使用你的登入狀態，請妥善保護裝置與系統帳戶。如發生個人資料安全事件，我們會依法及時通知你。"
          ]
        },
        {
          "title": "7. 你的選擇與權利",
          "paragraphs": [
            "你可以只使用本機功能，並自行決定是否提交作品；可以在程式中查看帳號信箱、積分餘額與明細、訂單、任務與訊息，變更密碼、登出，或刪除程式資料夾以清除本機資料。",
            "你可以用註冊信箱寄信至 {email}，要求查詢、取得副本或更正個人資料，刪除上傳的作品或譯文，刪除帳號或撤回同意。我們會在核對身分後十五個工作天內回覆。你也可以向個人資料保護主管機關申訴。"
          ]
        },
        {
          "title": "8. 未成年人、政策更新與聯絡方式",
          "paragraphs": [
            "未滿十四歲的兒童須經法定代理人同意，才能註冊並使用線上服務；其他未成年人應在法定代理人指導下使用。如發現未經法定代理人同意而蒐集了兒童的個人資料，我們會儘速刪除。",
            "本政策隨程式提供，程式會顯示其更新及生效日期。重大變更會在生效前透過站內訊息或程式內提示告知。本政策以簡體中文版本為準。",
            "如有疑問，請寄信至 {email} 與我們聯絡。"
          ]
        }
      ]
    },
    "en": {
      "title": "Privacy Policy",
      "introduction": [
        "This policy explains what information the operator of the Vellora service (\"we\" or \"us\") handles in the Vellora program and online service, why, how it is protected, and what rights you have.",
        "Data from local features stays on your device. Only when you register, top up, submit a translation or contact support is the information that service needs sent to us."
      ],
      "sections": [
        {
          "title": "1. Local Reading Data",
          "paragraphs": [
            "Imported files, the library catalog, covers, categories, favorites, reading progress, bookmarks, reading settings, interface language, downloaded translations and the error log are stored in the program's data folder for the current system user on this device. They are not sent to us unless you choose to give the log or other files to support.",
            "Imported documents are copied into the data folder; image folders and magazine catalogs stay where they are and are only referenced. Removing a work from the library does not delete the copied files; you can delete the data folder yourself."
          ]
        },
        {
          "title": "2. Account and Online-Service Data",
          "paragraphs": [
            "When you register, you provide an e-mail address and a password. Our server stores only a salted hash of the password, never the password in plain text. It also stores your account ID, points balance and history (including the titles and page numbers of charged works), orders, translation tasks, in-app messages and your support requests.",
            "After you sign in, your device keeps your account ID and a sign-in token. The token is encrypted with the operating system's protection and bound to your system user (on Windows, the system's data protection; on Linux, a per-user key kept on this device), and is never written to a file in plain text; your password is not written to the program's files. Signing out deletes the token. The program also records which work each task submitted from this device belongs to, so that translations can be retrieved.",
            "Whether or not you are signed in, the program asks the service for the latest version when it starts, and on its first start it also sends a one-time start notice that contains no data. These requests contain no library or account information; the server sees the IP address and time of each request, which are used only to operate and secure the service."
          ]
        },
        {
          "title": "3. Uploaded Works and Model Processing",
          "paragraphs": [
            "The program uploads a work only when you click to submit that work for translation; it never uploads anything automatically. An upload contains all page images or the whole PDF file, the work's title, its ID in your library, and the source and target languages.",
            "The content travels over an encrypted connection to our service, which passes it to a third-party AI model service to recognize and translate the text on the pages. That provider may use the content only for this processing, which may take place outside your country or region. We do not publish or sell your works, nor use them for purposes unrelated to delivering the results, such as training models.",
            "Until the service confirms receipt, the program keeps a copy of the pending upload in its data folder so the submission can be retried; the copy is deleted after confirmation or replaced by the next submission. Downloaded translations are stored in your local library. Please do not submit content that contains other people's sensitive personal information."
          ]
        },
        {
          "title": "4. Payment and Other Outside Services",
          "paragraphs": [
            "Top-ups are paid through Alipay, WeChat Pay or PayPal. When an order is created, the program sends us the chosen tier, payment channel and interface language; the payment channel receives only what the transaction needs, such as the order number, amount, currency and a description of the purchase.",
            "You pay in the payment channel's app or page (by scanning a code, on the Alipay page shown in the program, or on the PayPal page in your browser). From the channel we receive only the payment result, the transaction number and the time; we do not receive your payment password, card number or account balance. Information you give a payment channel is governed by its own privacy policy.",
            "Payment or download pages that the program opens in your browser, and the mail program you use to contact support, handle information under their own rules."
          ]
        },
        {
          "title": "5. Purposes and Disclosure",
          "paragraphs": [
            "We use the information above only to provide the account, translation, points, orders, messages and support; to reconcile payments and handle refunds; to keep the service secure and prevent fraud; and to meet legal obligations. We do not sell personal information or use it for advertising or profiling.",
            "We share information only in these cases: page content to be processed, with the third-party AI model service; what a transaction needs, with the payment channels; storage and processing on our behalf by cloud providers bound by contract; and, to the extent necessary, disclosure required by law or by competent authorities. Anything else requires your separate consent in advance."
          ]
        },
        {
          "title": "6. Retention and Security",
          "paragraphs": [
            "Local data is kept until you delete it. Account information, points history and support records are kept while your account exists. Uploaded pages are kept only while the task is being processed (including while it is paused for lack of points) and are deleted when it ends; translation results are kept with the task so you can retrieve them, until you ask us to delete them or delete your account. Order and transaction records are kept for the period required by law.",
            "Data is transmitted encrypted over HTTPS, and access to our servers is strictly limited. Anyone who can use this device as your system user may also be able to use your signed-in session, so protect your device and system account. If a personal-information security incident occurs, we will notify you promptly as the law requires."
          ]
        },
        {
          "title": "7. Your Choices and Rights",
          "paragraphs": [
            "You can use only the local features and decide for yourself whether to submit any work. In the program you can view your account e-mail, points balance and history, orders, tasks and messages, change your password, sign out, or delete the data folder to remove local data.",
            "By writing to {email} from your registered address, you can ask to access, obtain a copy of or correct your personal information, to delete uploaded works or translations, to delete your account, or to withdraw consent. We will reply within 15 working days after verifying your identity. You may also complain to the authority responsible for personal-information protection."
          ]
        },
        {
          "title": "8. Minors, Updates and Contact",
          "paragraphs": [
            "Children under 14 may register and use the online service only with a parent's or guardian's consent, and other minors should use it under a parent's or guardian's guidance. If we find that we have collected a child's personal information without that consent, we will delete it promptly.",
            "This policy comes with the program, which shows the date on which it was updated and took effect. We will tell you about material changes before they take effect, through in-app messages or a notice in the program. The Simplified Chinese version of this policy is authoritative.",
            "If you have questions, contact us at {email}."
          ]
        }
      ]
    },
    "ja": {
      "title": "プライバシーポリシー",
      "introduction": [
        "本ポリシーは、Vellora サービスの運営者（以下「当方」）が Vellora アプリおよびオンラインサービスにおいてどのような情報を取り扱うか、その理由と保護の方法、ならびにお客様の権利について説明するものです。",
        "ローカル機能のデータはお客様のデバイス内にとどまります。登録、チャージ、翻訳の申し込み、サポートへのお問い合わせを行ったときにのみ、そのサービスに必要な情報が当方に送信されます。"
      ],
      "sections": [
        {
          "title": "1. ローカルの閲覧データ",
          "paragraphs": [
            "取り込んだファイル、ライブラリの目録、表紙、分類、お気に入り、読書の進み具合、しおり、閲覧設定、表示言語、ダウンロードした翻訳およびエラーログは、このデバイスの現在のシステムユーザーのデータフォルダーに保存され、当方に送信されることはありません。ただし、お客様がログなどのファイルをご自身でサポートに提供する場合を除きます。",
            "取り込んだ文書はデータフォルダーにコピーされ、画像フォルダーと雑誌カタログは元の場所のまま参照されます。ライブラリから作品を削除しても、コピーされたファイルは削除されません。データフォルダーはお客様ご自身で削除できます。"
          ]
        },
        {
          "title": "2. アカウントとオンラインサービスのデータ",
          "paragraphs": [
            "登録時には、メールアドレスとパスワードをご提供いただきます。サーバーにはソルト付きのパスワードハッシュだけを保存し、パスワードを平文で保存することはありません。このほか、アカウント ID、ポイント残高と明細（課金された作品のタイトルとページ番号を含む）、注文、翻訳タスク、アプリ内メッセージ、お問い合わせの記録を保存します。",
            "ログインすると、デバイスにアカウント ID とログイン用のトークンが保存されます。トークンは OS の保護機能で暗号化され、お客様のシステムユーザーに結び付けられます（Windows ではシステムのデータ保護機能、Linux ではこのデバイスに保管されるユーザーごとの鍵を使用）。平文でファイルに書き込まれることはなく、パスワードがアプリのファイルに書き込まれることもありません。ログアウトするとトークンは削除されます。また、翻訳結果を受け取れるよう、このデバイスから申し込んだタスクがどの作品のものかを記録します。",
            "ログインの有無にかかわらず、アプリは起動時に最新バージョンをサービスに問い合わせ、初回起動時にはデータを含まない起動通知を一度だけ送信します。これらのリクエストにライブラリやアカウントの情報は含まれませんが、サーバーにはリクエストの IP アドレスと日時が伝わり、これらはサービスの運用と安全確保にのみ使用します。"
          ]
        },
        {
          "title": "3. アップロードされた作品とモデルによる処理",
          "paragraphs": [
            "アプリは、お客様がある作品について翻訳の申し込みをクリックしたときにのみその作品をアップロードし、自動的に何かをアップロードすることはありません。アップロードされるのは、全ページの画像または PDF ファイル全体、作品のタイトル、ライブラリ内の作品 ID、翻訳元と翻訳先の言語です。",
            "内容は暗号化された接続で当方のサービスに送られ、そこから第三者の AI モデルサービスに渡されて、ページ上の文字の認識と翻訳が行われます。この事業者は当該処理のためにのみ内容を使用でき、処理はお客様の国や地域の外で行われる場合があります。当方はお客様の作品を公開も販売もせず、モデルの学習など、結果のお届けと関係のない目的に使用することもありません。",
            "サービスが受信を確認するまで、アプリは再送できるようアップロード内容の写しをデータフォルダーに保管し、確認後に削除するか、次回の申し込みで置き換えます。ダウンロードした翻訳はローカルのライブラリに保存されます。他人の機微な個人情報を含む内容は申し込まないでください。"
          ]
        },
        {
          "title": "4. 決済その他の外部サービス",
          "paragraphs": [
            "チャージのお支払いには Alipay（支付宝）、WeChat Pay または PayPal を利用します。注文の作成時、アプリは選択したプラン、決済サービスおよび表示言語を当方に送信します。決済サービスが受け取るのは、注文番号、金額、通貨、商品説明など、取引に必要な情報だけです。",
            "お支払いは決済サービスのアプリまたはページで行います（コードの読み取り、アプリ内に表示される Alipay のページ、またはブラウザーで開く PayPal のページ）。当方が決済サービスから受け取るのは支払結果、取引番号および日時だけで、決済用パスワード、カード番号、口座残高を受け取ることはありません。お客様が決済サービスに提供する情報には、各サービスのプライバシーポリシーが適用されます。",
            "アプリがブラウザーで開く支払いページやダウンロードページ、およびサポートへの連絡に使うメールソフトは、それぞれの規則に従って情報を取り扱います。"
          ]
        },
        {
          "title": "5. 利用目的と第三者への提供",
          "paragraphs": [
            "当方は、上記の情報を次の目的にのみ使用します。アカウント、翻訳、ポイント、注文、メッセージおよびサポートの提供、支払いの照合と返金、安全の確保と不正の防止、法的義務の履行です。個人情報を販売したり、広告やプロファイリングに使用したりすることはありません。",
            "情報を外部に提供するのは、次の場合に限ります。処理するページの内容を第三者の AI モデルサービスに提供する場合、取引に必要な情報を決済サービスに提供する場合、契約上の義務を負うクラウド事業者に保存と処理を委託する場合、法令または権限ある機関の要請に基づき必要な範囲で提供する場合です。それ以外の場合は、事前にお客様の個別の同意を得ます。"
          ]
        },
        {
          "title": "6. 保存期間と安全管理",
          "paragraphs": [
            "ローカルのデータは、お客様が削除するまで保存されます。アカウント情報、ポイント明細、お問い合わせの記録は、アカウントが存続する間保存します。アップロードされたページはタスクの処理中（ポイント不足で一時停止している期間を含む）に限り保存し、タスクの終了後に削除します。翻訳結果は受け取れるようタスクとともに保存し、お客様が削除を求めるか、アカウントを削除するまで保持します。注文と取引の記録は、法令で定められた期間保存します。",
            "データは HTTPS で暗号化して送信し、サーバーへのアクセスは厳しく制限しています。お客様のシステムユーザーとしてこのデバイスを使える人は、お客様のログイン状態も利用できる可能性があるため、デバイスとシステムのアカウントを適切に保護してください。個人情報の漏えいなどの事故が発生した場合は、法令に従って速やかにお知らせします。"
          ]
        },
        {
          "title": "7. お客様の選択と権利",
          "paragraphs": [
            "ローカル機能だけを利用することも、作品を申し込むかどうかをご自身で決めることもできます。アプリでは、アカウントのメールアドレス、ポイント残高と明細、注文、タスク、メッセージを確認でき、パスワードの変更やログアウトも行えます。データフォルダーを削除すれば、ローカルのデータを消去できます。",
            "登録メールアドレスから {email} へご連絡いただくことで、個人情報の開示、写しの提供または訂正、アップロードした作品や翻訳の削除、アカウントの削除、同意の撤回を求めることができます。本人確認の後、15 営業日以内に回答します。個人情報保護を所管する当局に苦情を申し立てることもできます。"
          ]
        },
        {
          "title": "8. 未成年者、ポリシーの改定および連絡先",
          "paragraphs": [
            "14 歳未満のお子様は、保護者の同意を得た場合に限り、登録してオンラインサービスを利用できます。その他の未成年の方は、保護者の指導のもとでご利用ください。保護者の同意なくお子様の個人情報を収集したことが判明した場合は、速やかに削除します。",
            "本ポリシーはアプリに同梱されており、改定日および発効日はアプリ上に表示されます。重要な変更は、発効前にアプリ内メッセージまたはアプリ内の通知でお知らせします。本ポリシーは簡体字中国語版を正本とします。",
            "ご不明な点は、{email} までお問い合わせください。"
          ]
        }
      ]
    }
  }
};
