#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "common/error.h"
#include "common/json.h"
#include "library/library.h"
#include "translation/http_client.h"
#include "translation/records.h"
#include "translation/state.h"
#include "translation/upload.h"
#include "vault/vault.h"

namespace vellora::translation {

inline constexpr std::string_view kStateFileName = "translation-client.json";
inline constexpr std::string_view kDefaultVersion = "1.0.0";
// The state file holds the session and one small binding per task submitted here; a larger file is
// damaged, not read.
inline constexpr std::size_t kMaxStateFileBytes = std::size_t{16} << 20;

// Core.
inline constexpr std::string_view kDamagedState =
    "翻译账号记录损坏，请保留 translation-client.json 后检查。";
inline constexpr std::string_view kCannotConnect = "暂时无法连接翻译服务，请检查网络后重试。";
inline constexpr std::string_view kIncompatibleService = "翻译服务协议不兼容。";
inline constexpr std::string_view kSignInFirst = "请先登录账号。";
inline constexpr std::string_view kUnreadableToken = "账号凭据无法解密，请重新登录。";

// Account.
inline constexpr std::string_view kTermsNotAccepted = "请先阅读并同意服务条款和隐私政策";
inline constexpr std::string_view kInvalidAccountAction = "账号操作无效。";
inline constexpr std::string_view kEncryptionUnavailable =
    "系统凭据加密不可用，无法保存登录，请检查系统凭据服务。";
inline constexpr std::string_view kSubmitting = "正在提交，请稍候。";
inline constexpr std::string_view kPendingBelongsToOther =
    "请先登录上次提交使用的账号，确认提交后再切换。";
inline constexpr std::string_view kCannotSignOutYet =
    "请先等待上传完成或重试待确认的提交，再退出账号。";
inline constexpr std::string_view kInvalidLedgerCursor = "明细游标无效。";
inline constexpr std::string_view kInvalidLedgerLimit = "每页条数无效。";

// Orders and payments.
inline constexpr std::string_view kInvalidOrderState = "订单状态无效。";
inline constexpr std::string_view kInvalidOrderId = "充值订单编号无效。";
inline constexpr std::string_view kInvalidOrderAction = "充值订单操作无效。";
inline constexpr std::string_view kInvalidTier = "充值档位无效。";
inline constexpr std::string_view kInvalidPoints = "请输入有效的正整数积分数量。";
inline constexpr std::string_view kInvalidChannel = "请选择有效的支付方式。";
inline constexpr std::string_view kPaypalNeedsDollars = "请选择美元报价的 PayPal 充值档位";
inline constexpr std::string_view kChineseNeedsYuan = "中文界面请使用人民币支付渠道";
inline constexpr std::string_view kOthersNeedPaypal = "非中文界面请使用 PayPal";
inline constexpr std::string_view kOrderBeingCreated = "正在创建订单，请勿重复提交。";
inline constexpr std::string_view kCreationUnconfirmed =
    "创建结果未能确认，请恢复连接后刷新订单，不要重复提交。";
inline constexpr std::string_view kCreatedOrderNotFound =
    "未查询到本次充值对应的待付款订单，请刷新订单列表确认后再创建。";
inline constexpr std::string_view kCreationAnswerBroken = "订单创建结果异常，请刷新订单列表确认。";
inline constexpr std::string_view kCheckoutUnavailable = "付款链接不可用。";

// Translation tasks.
inline constexpr std::string_view kPendingUnconfirmed =
    "上次提交结果待确认，请点击“重试上次提交”。";
inline constexpr std::string_view kUnsupportedWork = "目前支持 PDF 和图片集翻译。";
inline constexpr std::string_view kTooManyPages = "最多可提交 1000 页图片。";
inline constexpr std::string_view kNothingPendingForAccount = "没有当前账号的待确认提交。";
inline constexpr std::string_view kInvalidTaskId = "任务编号无效。";
inline constexpr std::string_view kTaskNotBound = "此任务未关联当前设备的书库作品。";
inline constexpr std::string_view kResultMismatch = "任务结果与作品不匹配。";
inline constexpr std::string_view kNoTranslatedPages = "暂时没有可保存的译文页。";
inline constexpr std::string_view kDamagedPendingUpload = "上次提交的记录已损坏，请重新提交。";

// Messages and support.
inline constexpr std::string_view kInvalidMessageCursor = "消息游标无效。";
inline constexpr std::string_view kInvalidMessageId = "消息编号无效。";
inline constexpr std::string_view kInvalidQuestion = "请填写有效的订单与 1–3000 字问题";
// The longest support question, in code points.
inline constexpr std::size_t kMaxQuestionLength = 3000;

// Update check.
inline constexpr std::string_view kInvalidDownloadLink = "版本更新地址无效。";

// The body of a live 2xx answer, or the service's refusal as an error carrying its status: how
// every answer of the service is read, whether its request was sent from memory or streamed.
Result<std::string> liveAnswer(HttpAnswer answer);

// Opens a URL in the user's browser.
using OpenExternal = std::function<Status(const std::string& url)>;

// The payment providers' checkout hosts that a checkout link may lead to.
struct CheckoutHosts {
  std::string paypal;
  std::string paypalSandbox;
  std::string alipay;
  std::string alipaySandbox;
};

// Settings of the build, and what tests point elsewhere.
struct ClientOptions {
  // The service's production base URL: scheme and host, no trailing slash.
  std::string defaultEndpoint;
  CheckoutHosts checkoutHosts;
  // The deadline of every request (the service's calls all use the same one).
  std::chrono::milliseconds requestTimeout{30'000};
  // Translation tasks: the one request that carries a whole work.
  std::chrono::milliseconds uploadTimeout{900'000};
  // Update check: the version question is asked without signing in and must not hold up start.
  std::chrono::milliseconds updateTimeout{10'000};
  std::size_t maxAnswerBytes = kMaxAnswerBytes;
};

// The program's only connection to the translation service: JSON over HTTPS to one base URL, the
// session token protected by the vault, the tasks this device submitted and an unconfirmed upload,
// all kept in "translation-client.json" in the data root.
//
// One mutex guards every field; no request is ever made while it is held: an operation copies the
// base URL, account and token, releases it, asks the service, and takes it again to apply the
// answer. Operations may be called from any thread once `Initialize` has returned.
class Client {
 public:
  // Reads "VELLORA_TRANSLATION_URL" for the base URL; no input or output otherwise. The library and
  // the vault outlive the client.
  static std::unique_ptr<Client> New(std::string root, library::Library& library,
                                     const vault::Vault& vault, OpenExternal openExternal,
                                     std::string currentVersion, ClientOptions options);
  // Waits for the client's own background work, cutting a request in flight short.
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Loads the state file and sends the first-contact notice in the background. Called once.
  Status Initialize();
  // The program is ending: every request in flight and every later one ends at once with
  // `kStopping`, and an upload being prepared stops. What is on disk stays as a failed attempt
  // leaves it, so an upload already prepared keeps its pending mark for a retry in the next run.
  void Stop();
  // The first-contact notice: sent once per installation, tried at most once per run.
  void helloOnce(std::stop_token stop = {});

  // Account.
  Result<AccountSessionState> Me();
  Result<Account> Login(const std::string& action, const std::string& email,
                        const std::string& password, bool agreed);
  Status Logout();
  Status ChangePassword(const std::string& current, const std::string& next);
  Result<LedgerPage> Ledger(std::int64_t before, std::int64_t limit);

  // Orders and payments.
  Result<std::optional<translation::OrderPricing>> OrderPricing();
  Result<std::vector<PaymentOrder>> Orders(const std::string& state);
  Result<std::optional<PaymentOrder>> OrderDetail(const std::string& id);
  Result<PaymentOrder> CreateTierOrder(const RechargeTier& tier, const std::string& channel,
                                       const std::string& locale);
  Result<std::optional<PaymentOrder>> Payment(const std::string& id, const std::string& action);

  // Translation tasks.
  // Answers after one account request; the pages are prepared and sent in the background, and the
  // pending mark blocks another submission and sign-out until the service confirms the upload.
  Result<TranslationState> Submit(const std::string& bookId, const std::string& sourceLanguage,
                                  const std::string& targetLanguage);
  // Sends the stored upload again, with the same request id.
  Result<TranslationState> Retry();
  // The account and its tasks; never fails. While the service cannot be asked or fails, the session
  // stands: the account and tasks last learnt, with "error" set. No account only when signed out,
  // when the stored token cannot be read, or when the service refuses the session.
  TranslationState StatusRefresh();
  Result<DownloadResult> Download(std::int64_t taskId);
  Result<TranslationState> ContinueTask(std::int64_t taskId);

  // Messages and support.
  Result<MessageInboxState> Inbox(std::int64_t before);
  // `which`: a message id (a whole number, also when written as 7.0) or the text "all".
  Result<MessageInboxState> ReadMessage(const json::Value& which);
  Result<std::vector<SupportTicket>> SupportTickets();
  Result<SupportTicket> SupportAsk(const SupportInput& input);

  // Update check.
  // Never fails: a version that cannot be learnt is simply unknown. Only an answered check is
  // kept for the rest of the run.
  UpdateInfo CheckUpdate();
  Status OpenUpdateDownload();

  // The one request routine. POST with `body` (JSON text) when it is given, GET otherwise; a
  // `timeout` of zero or less is the usual deadline. Only a live 2xx answer succeeds.
  Status requestJSON(const std::string& endpoint, std::string_view path,
                     const std::optional<std::string>& body, const std::string& token,
                     std::chrono::milliseconds timeout = {}, std::stop_token stop = {}) const {
    auto answer = exchange(endpoint, path, body, token, timeout, std::move(stop));
    if (!answer) return std::unexpected(answer.error());
    return {};
  }
  // The same, decoding a non-empty answer into `result`.
  template <class T>
  Status requestJSON(const std::string& endpoint, std::string_view path,
                     const std::optional<std::string>& body, const std::string& token,
                     std::chrono::milliseconds timeout, T* result) const {
    auto answer = exchange(endpoint, path, body, token, timeout, {});
    if (!answer) return std::unexpected(answer.error());
    if (answer->empty()) return {};
    auto parsed = json::parse(*answer);
    if (!parsed) return std::unexpected(parsed.error());
    if constexpr (std::is_same_v<T, json::Value>) {
      *result = std::move(*parsed);
    } else {
      json::Decoder decoder;
      decode(decoder, *parsed, *result);
      if (!decoder.ok()) return std::unexpected(decoder.error());
    }
    return {};
  }

 private:
  Client(std::string dataRoot, library::Library& books, const vault::Vault& protector,
         OpenExternal opener, std::string version, ClientOptions settings);

  // What an operation needs from the session, copied under the lock.
  struct AuthContext {
    std::string user;
    std::string endpoint;
    std::string token;
    bool signedIn = false;
  };

  Status saveLocked();
  Result<std::string> tokenLocked() const;
  // Signed out: no error and `signedIn` false. Signed in with a token that cannot be read: the
  // token's error.
  Result<AuthContext> authContext() const;
  bool sessionMatches(const std::string& user, const std::string& endpoint) const;
  // The body of a live 2xx answer.
  Result<std::string> exchange(const std::string& endpoint, std::string_view path,
                               const std::optional<std::string>& body, const std::string& token,
                               std::chrono::milliseconds timeout, std::stop_token stop) const;

  Result<PaymentOrder> createOrder(const std::string& endpoint, const std::string& token,
                                   const RechargeTier& tier, const std::string& channel,
                                   const std::string& locale, std::int64_t points);
  Result<PaymentOrder> openCheckout(const std::string& endpoint, const std::string& token,
                                    const std::string& id);

  // Translation tasks (tasks.cpp).
  struct UploadWork {
    std::string bookId;
    std::string title;
    std::string sourceLanguage;
    std::string targetLanguage;
    std::vector<std::string> files;
  };
  std::string pendingFile() const;
  // Fails while an upload or an order creation runs, or an upload awaits confirmation.
  Status uploadAllowedLocked() const;
  void prepareAndSend(UploadWork work, std::stop_token stop);
  void failPrepare(const std::string& pendingPath, const Error& error);
  Status sendPending(std::stop_token stop = {});
  // POST "/tasks" with the stored upload as its body; the new task's id.
  Result<std::int64_t> sendUpload(const std::string& endpoint, const std::string& token,
                                  PendingUpload& upload, std::stop_token stop) const;
  std::vector<TranslationTask> decorateTasksLocked(std::vector<TranslationTask> tasks,
                                                   const std::string& user) const;
  TranslationState localStateLocked() const;
  std::string lastUploadErrorOr(std::string_view text) const;
  // Forgets what belongs to the signed-in account alone: its last upload failure and what the
  // service last told of it.
  void forgetAccountLocked();

  mutable std::mutex mu;
  const std::string root;
  const std::string file;
  library::Library& library;
  const vault::Vault& vault;
  const OpenExternal openExternal;
  const std::string currentVersion;
  const ClientOptions options;
  HttpClient httpClient;
  clientDiskState state;
  bool creatingOrder = false;
  bool uploading = false;
  std::string lastUploadError;
  // Translation tasks: the account and tasks of the last refresh the service answered for this
  // session, shown while the service cannot be asked.
  std::optional<Account> knownAccount;
  std::vector<TranslationTask> knownTasks;
  bool helloAttempted = false;
  // Update check: the last answered check of this run.
  std::optional<UpdateInfo> updateCache;
  // Last: stopped and joined before anything it uses goes away.
  std::jthread helloThread;
  // Translation tasks: the upload worker, after everything it uses. Only one runs at a time
  // (`uploading`); `workerMu` guards the thread object as a new worker replaces a finished one.
  std::mutex workerMu;
  std::jthread uploadThread;
};

// Update check.
// The three numbers of a plain "major.minor.patch" version; nothing for anything else ("v1.2.0",
// "1.2", "1.2.3-beta", a number too large for 64 bits).
std::optional<std::array<std::int64_t, 3>> parseSemver(std::string_view text);
// Whether `latest` is a later version than `current`; false when either is not a plain version.
bool IsNewerVersion(std::string_view current, std::string_view latest);
// The link written out again when it is an https link to a named host without user information;
// empty otherwise.
std::string ValidDownloadURL(std::string_view text);

}  // namespace vellora::translation
