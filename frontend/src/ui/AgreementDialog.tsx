import { useEffect, useRef, useState } from "react";

import { ModalDialog } from "./ModalDialog";
import { type AgreementKind, agreements, agreementVersion } from "../i18n/agreements";
import { useLanguage } from "../i18n/LanguageContext";
import { supportAddress } from "../lib/supportAddress";
import { CloseButton } from "./CloseButton";

const documentTitles: Record<AgreementKind, string> = { terms: "服务条款", privacy: "隐私政策" };

// The terms of service and the privacy policy, readable offline. Outside Simplified Chinese the
// translation is shown first, with a switch to the authoritative Chinese text.
export function AgreementDialog({ initial, onClose }: { initial: AgreementKind; onClose: () => void }) {
  const { locale, t } = useLanguage();
  const [kind, setKind] = useState<AgreementKind>(initial);
  const [original, setOriginal] = useState(false);
  const body = useRef<HTMLDivElement>(null);

  useEffect(() => {
    body.current?.scrollTo({ top: 0 });
  }, [kind, original, locale]);

  const shownLocale = original || locale === "zh-CN" ? "zh-CN" : locale;
  const document = agreements[kind][shownLocale];
  const fill = (text: string) => text.replaceAll("{email}", supportAddress);

  return (
    <ModalDialog open label={t(documentTitles[kind])} onClose={onClose} className="agreement-dialog">
      <header className="agreement-header">
        <div>
          <p className="agreement-kicker">{t("Vellora / 用户协议")}</p>
          <h2>{t(documentTitles[kind])}</h2>
        </div>
        <CloseButton label={t("关闭条款")} onClick={onClose} />
      </header>
      <nav className="agreement-tabs" aria-label={t("用户协议分类")}>
        {(Object.keys(documentTitles) as AgreementKind[]).map((each) => (
          <button
            key={each}
            type="button"
            aria-current={each === kind ? "page" : undefined}
            onClick={() => setKind(each)}
          >
            {t(documentTitles[each])}
          </button>
        ))}
      </nav>
      <div className="agreement-body" ref={body}>
        <p className="agreement-version">{t("版本 / 更新及生效日期：{0}", agreementVersion)}</p>
        {locale !== "zh-CN" && (
          <p className="agreement-note">
            {t("以下为译文。中文原文可在此切换查看。")}{" "}
            <button type="button" className="link-button" onClick={() => setOriginal(!original)}>
              {original ? t("查看译文") : t("中文原文")}
            </button>
          </p>
        )}
        <article lang={shownLocale}>
          <h3>{document.title}</h3>
          {document.introduction.map((paragraph, index) => (
            <p key={`intro-${index}`}>{fill(paragraph)}</p>
          ))}
          {document.sections.map((section) => (
            <section key={section.title}>
              <h4>{section.title}</h4>
              {section.paragraphs.map((paragraph, index) => (
                <p key={index}>{fill(paragraph)}</p>
              ))}
            </section>
          ))}
        </article>
      </div>
      <footer className="agreement-footer">
        <span>{t("文档随应用提供，可离线阅读")}</span>
        <button type="button" className="secondary-button" onClick={onClose}>
          {t("关闭")}
        </button>
      </footer>
    </ModalDialog>
  );
}
