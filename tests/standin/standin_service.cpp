#include "standin_service.h"

#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "common/base64.h"
#include "common/json.h"
#include "common/random.h"
#include "common/text.h"
#include "common/time_stamp.h"
#include "recharge_dialog_html.h"

namespace vellora::standin {
namespace {

using Json = nlohmann::json;
using Clock = std::chrono::system_clock;
using namespace std::chrono_literals;

// Every routed path must begin with this. apiPath strips it for the log and for fault matching,
// and handle strips it before splitting the path into segments.
constexpr std::string_view kApiPrefix = "/v1";
// An order still pending this long after creation, or after setOrderState reopens it, is turned to
// "closed" the next time expireOrdersLocked runs.
constexpr auto kPaymentWindow = 15min;
constexpr long long kDefaultMessagePage = 20;
// Matches the 1000 stated in kTooManyFiles; the two must change together.
constexpr std::size_t kMaxFiles = 1000;
// Counted in code points after trimming, as the range in kBadQuestion states.
constexpr std::size_t kMaxQuestion = 3000;
// Used for every digest, so changing it makes digests stored earlier in the same run stop matching
// their passwords.
constexpr int kPasswordRounds = 1000;

// A 21 × 21 picture in the look of a payment code.
constexpr std::string_view kCodeImage =
    "data:image/png;base64,"
    "iVBORw0KGgoAAAANSUhEUgAAABUAAAAVAQAAAACBbJg7AAAAXUlEQVR42mNgCGBnqGX9zuBSKs7g0grEF8UZaiZ+Z2Dc"
    "w87g8T2foZLFn+Exiz3DewF2BoMEf4b1Mv8ZFtyRZ2DM12eoNdzP4DLvOINL534GV879DDXz6xkY9h4HAOhxGcvy5Tfr"
    "AAAAAElFTkSuQmCC";

// The service's own texts, in the language of the program's interface.
constexpr std::string_view kSignInFirst = "请先登录。";
constexpr std::string_view kSessionEnded = "登录已失效，请重新登录。";
constexpr std::string_view kBadRequest = "请求内容无效。";
constexpr std::string_view kNotJsonObject = "请求内容必须是 JSON 对象。";
constexpr std::string_view kJsonOnly = "请求内容类型必须是 application/json。";
constexpr std::string_view kNoSuchPath = "接口不存在。";
constexpr std::string_view kWrongMethod = "不支持此请求方法。";
constexpr std::string_view kTooLarge = "上传内容过大。";
constexpr std::string_view kBadEmail = "邮箱地址无效。";
constexpr std::string_view kBadPassword = "密码长度需为 8–128 位字符。";
constexpr std::string_view kEmailTaken = "该邮箱已注册，请直接登录。";
constexpr std::string_view kWrongCredentials = "邮箱或密码错误。";
constexpr std::string_view kWrongCurrentPassword = "当前密码不正确。";
constexpr std::string_view kSamePassword = "新密码不能与当前密码相同。";
constexpr std::string_view kBadLimit = "每页条数无效。";
constexpr std::string_view kBadCursor = "分页游标无效。";
constexpr std::string_view kBadOrderState = "订单状态无效。";
constexpr std::string_view kBadChannel = "不支持的支付方式。";
constexpr std::string_view kNoSuchTier = "充值档位不存在。";
constexpr std::string_view kChannelNotOffered = "该充值档位不支持此支付方式。";
constexpr std::string_view kPriceChanged = "充值价格已更新，请刷新档位后重试。";
constexpr std::string_view kNoSuchOrder = "订单不存在。";
constexpr std::string_view kOrderPaid = "订单已支付。";
constexpr std::string_view kOrderClosed = "订单已关闭。";
constexpr std::string_view kNoSuchAction = "不支持的订单操作。";
constexpr std::string_view kBadRequestId = "提交编号无效。";
constexpr std::string_view kRequestIdReused = "提交编号已用于另一部作品。";
constexpr std::string_view kBadBook = "作品编号无效。";
constexpr std::string_view kBadLanguage = "不支持的语言。";
constexpr std::string_view kSameLanguage = "源语言与目标语言不能相同。";
constexpr std::string_view kNoFiles = "没有可翻译的页面。";
constexpr std::string_view kTooManyFiles = "最多可提交 1000 页图片。";
constexpr std::string_view kBadFile = "上传文件无效。";
constexpr std::string_view kUnsupportedFiles = "目前支持 PDF 和图片集翻译。";
constexpr std::string_view kNoPoints = "积分不足，请先充值。";
constexpr std::string_view kNoSuchTask = "任务不存在。";
constexpr std::string_view kNotPaused = "任务未暂停，无需继续。";
constexpr std::string_view kNoSuchMessage = "消息不存在。";
constexpr std::string_view kBadQuestion = "请填写有效的订单与 1–3000 字问题";

// One answer before serialization: write or trickle turns the body into the response text, and the
// status defaults to 200.
struct Reply {
  int status = 200;
  Json body;
};

// Every success is stamped "mode": "live", replacing any "mode" the body already had; a Mode fault
// may overwrite it again in serve.
Reply answer(Json body) {
  body["mode"] = "live";
  return {200, std::move(body)};
}

// Refusals carry only {"error": text} and no "mode" field.
Reply refuse(int status, std::string_view text) {
  return {status, Json{{"error", std::string(text)}}};
}

// Epoch seconds, used for order "created_at" and the ticket timestamps. Ledger entries and
// messages use nowTimestamp instead.
long long nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(Clock::now().time_since_epoch()).count();
}

// The payment window's end the way the service writes it: China Standard Time, no zone.
std::string chinaTime(Clock::time_point time) {
  // Adding eight hours and then formatting as UTC gives the UTC+8 wall clock whatever the
  // machine's own zone; for example, 16:30:00 UTC becomes "00:30:00" on the next day.
  std::time_t seconds = Clock::to_time_t(time + 8h);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[32];
  // The fixed format is always 19 characters, so it fits the 32-byte buffer.
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

// Changes ASCII letters only; other bytes, including UTF-8 sequences, pass through unchanged.
std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string lowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Reads two hex characters per digit, so it needs at least 2 × count characters from
// randomHex(count). Each pair is parsed as a byte and reduced mod 10; for example, "ff" → 255 →
// '5'.
std::string randomDigits(std::size_t count) {
  std::string hex = randomHex(count);
  std::string digits;
  for (std::size_t i = 0; i < count; ++i) {
    digits += static_cast<char>('0' + std::stoi(hex.substr(2 * i, 2), nullptr, 16) % 10);
  }
  return digits;
}

// Form encoding of a query value: unreserved characters stay, everything else is escaped.
std::string queryValue(std::string_view text) {
  // Escapes are written in upper case, for example "%3A".
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Iterating as unsigned char keeps bytes at or above 0x80 positive, so a UTF-8 byte 0xE7 becomes
  // "%E7". A space becomes "%20", never '+'.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Accepts only plain non-negative decimals of at most 18 characters, which always fit in long
// long. "-5" parses but is refused by the sign check, "+5" and "5x" fail the parse, and "007"
// gives 7.
std::optional<long long> wholeNumber(std::string_view text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  long long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

// One page of `records` (oldest first, each with a numeric "id"), newest first: at most "limit"
// of them (`defaultLimit` when not asked) with ids below "before". "next" is the cursor of the
// following page, null at the end.
struct RecordPage {
  // Copies of the records on this page, newest first.
  Json records = Json::array();
  // Stays null unless at least one more qualifying record exists after the page.
  Json next = nullptr;
};

// With records whose ids are 1 to 5 and limit 2: the first call returns 5 and 4 with next 4, then
// before=4 returns 3 and 2 with next 2, and before=2 returns 1 with next null. limit must be 1–100
// and before at least 1, or refusal is filled and nothing is returned.
std::optional<RecordPage> pageOf(const httplib::Request& request, const std::vector<Json>& records,
                                 long long defaultLimit, Reply& refusal) {
  long long limit = defaultLimit;
  if (request.has_param("limit")) {
    auto given = wholeNumber(request.get_param_value("limit"));
    if (!given || *given < 1 || *given > 100) {
      refusal = refuse(400, kBadLimit);
      return std::nullopt;
    }
    limit = *given;
  }
  std::optional<long long> before;
  if (request.has_param("before")) {
    before = wholeNumber(request.get_param_value("before"));
    if (!before || *before < 1) {
      refusal = refuse(400, kBadCursor);
      return std::nullopt;
    }
  }
  RecordPage page;
  for (auto record = records.rbegin(); record != records.rend(); ++record) {
    // Each record must carry an integer "id"; addLedgerLocked and addMessage always assign one.
    if (before && (*record)["id"].get<long long>() >= *before) continue;
    // The size is checked before pushing, so "next" is set only when a further record qualifies,
    // and a page that ends exactly at the oldest record returns null.
    if (static_cast<long long>(page.records.size()) == limit) {
      page.next = page.records.back()["id"];
      break;
    }
    page.records.push_back(*record);
  }
  return page;
}

// Returns a pointer into the object, valid only while that JSON lives unchanged. Returns null when
// the key is missing or not a string.
const std::string* textField(const Json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return nullptr;
  return &found->get_ref<const std::string&>();
}

// Only JSON integers count; 3.0 and "3" both give nullopt.
std::optional<long long> integerField(const Json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_number_integer()) return std::nullopt;
  return found->get<long long>();
}

// What the sign-in dialog accepts: something@host.tld without blanks.
bool plausibleEmail(std::string_view email) {
  std::size_t at = email.find('@');
  if (at == 0 || at == std::string_view::npos) return false;
  if (email.find_first_of(" \t\r\n\f\v") != std::string_view::npos) return false;
  std::string_view domain = email.substr(at + 1);
  if (domain.find('@') != std::string_view::npos) return false;
  std::size_t dot = domain.rfind('.');
  return dot != std::string_view::npos && dot > 0 && dot + 1 < domain.size();
}

// Length is measured with utf16Length, not in bytes, and must be 8–128.
bool acceptablePassword(std::string_view password) {
  std::size_t length = utf16Length(password);
  return length >= 8 && length <= 128;
}

// Passwords are kept only as salted PBKDF2 digests.
std::string passwordDigest(std::string_view password, std::string_view salt) {
  unsigned char digest[32];
  PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                    reinterpret_cast<const unsigned char*>(salt.data()),
                    static_cast<int>(salt.size()), kPasswordRounds, EVP_sha256(), sizeof digest,
                    digest);
  return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

// When the sizes are equal, CRYPTO_memcmp takes time that does not depend on where the bytes
// differ. Different sizes return false at once.
bool sameSecret(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// 8–80 characters, each an ASCII letter, a digit, '_' or '-'; askSupport requires this of
// "request_id".
bool isRequestId(std::string_view id) {
  if (id.size() < 8 || id.size() > 80) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
}

// Exactly 32 lowercase hex characters. askSupport requires this shape before it looks the order
// up.
bool isOrderId(std::string_view id) {
  return id.size() == 32 && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Returns the extension with its dot, lowercased: "scan.PNG" → ".png" and "a.tar.gz" → ".gz". A
// name without a dot gives an empty string.
std::string extensionLower(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return lowerAscii(std::string(name.substr(dot)));
}

bool isImageName(std::string_view name) {
  static const std::vector<std::string> kImages{".png",  ".jpg", ".jpeg", ".webp", ".gif", ".bmp",
                                                ".avif", ".tif", ".tiff", ".jxl",  ".heic"};
  return std::ranges::find(kImages, extensionLower(name)) != kImages.end();
}

// True by extension or by the "%PDF-" header, so a file named ".png" whose bytes start with a PDF
// header still counts as a PDF. createTask relies on this to refuse such mixes.
bool isPdf(std::string_view name, std::string_view data) {
  return extensionLower(name) == ".pdf" || data.starts_with("%PDF-");
}

// Pages of a PDF by its page objects ("/Type /Page", not "/Pages"); at least one.
long long pdfPageCount(std::string_view data) {
  long long pages = 0;
  for (std::size_t at = data.find("/Type"); at != std::string_view::npos;
       at = data.find("/Type", at + 5)) {
    std::size_t next = at + 5;
    while (next < data.size() &&
           (data[next] == ' ' || data[next] == '\r' || data[next] == '\n' || data[next] == '\t')) {
      ++next;
    }
    if (data.substr(next, 5) != "/Page") continue;
    // At the very end of the data, the next character is taken as a space, so a trailing "/Page"
    // still counts.
    char after = next + 5 < data.size() ? data[next + 5] : ' ';
    bool letter = (after >= 'a' && after <= 'z') || (after >= 'A' && after <= 'Z');
    if (!letter) ++pages;
  }
  return std::max(pages, 1LL);
}

// Sources also accept the plain "zh", which targets do not.
bool isSourceLanguage(std::string_view code) {
  return code == "ja" || code == "en" || code == "zh" || code == "zh-Hans" || code == "zh-Hant";
}

bool isTargetLanguage(std::string_view code) {
  return code == "zh-Hans" || code == "zh-Hant" || code == "en" || code == "ja";
}

// Text is chosen by target code; "en" and any other code fall back to the English form.
std::string translatedText(std::string_view target, long long page, int block) {
  std::string p = std::to_string(page);
  std::string b = std::to_string(block);
  if (target == "zh-Hans") return "第 " + p + " 页第 " + b + " 段译文";
  if (target == "zh-Hant") return "第 " + p + " 頁第 " + b + " 段譯文";
  if (target == "ja") return p + " ページ目の第 " + b + " 段落の訳文";
  return "Translation of page " + p + ", passage " + b;
}

// The translated text of one page: two passages, one above the other.
Json resultPage(const Json& task, long long page) {
  std::string target = task.value("target_language", "");
  Json entries = Json::array();
  for (int block = 1; block <= 2; ++block) {
    entries.push_back({
        {"original", "Page " + std::to_string(page) + ", passage " + std::to_string(block)},
        {"translated", translatedText(target, page, block)},
        {"regions",
         Json::array(
             {{{"x", 0.1}, {"y", block == 1 ? 0.1 : 0.55}, {"width", 0.8}, {"height", 0.3}}})},
    });
  }
  return {{"number", page}, {"entries", std::move(entries)}};
}

// Two regions, each offering three tiers with their own channels. createOrder credits points plus
// bonus_points, so tier 2 expects 3300 points. Only the "zh" region carries the dialog HTML.
Json defaultPricing() {
  auto tier = [](long long id, const char* amount, long long points, long long bonus,
                 const char* currency) {
    return Json{{"id", id},
                {"amount", amount},
                {"points", points},
                {"bonus_points", bonus},
                {"currency", currency}};
  };
  Json zh = {{"region", "zh"},
             {"currency", "CNY"},
             {"channels", {"alipay", "wechat"}},
             {"tiers",
              {tier(1, "6.00", 600, 0, "CNY"), tier(2, "30.00", 3000, 300, "CNY"),
               tier(3, "98.00", 10000, 1500, "CNY")}},
             {"dialog_html", std::string(kRechargeDialogHtml)}};
  Json intl = {{"region", "intl"},
               {"currency", "USD"},
               {"channels", {"paypal"}},
               {"tiers",
                {tier(11, "1.00", 100, 0, "USD"), tier(12, "5.00", 500, 50, "USD"),
                 tier(13, "15.00", 1500, 300, "USD")}}};
  return {{"regions", {std::move(zh), std::move(intl)}}};
}

// Returned as-is by currentVersion until setVersion replaces it.
Json defaultVersion() {
  return {{"latest_version", "1.0.0"}, {"download_url", "https://vellora.app/download"}};
}

// httplib gives an empty string when the header is absent; handle and signedIn treat that as "no
// header".
std::string header(const httplib::Request& request, const char* name) {
  return request.get_header_value(name);
}

// The path after "/v1" with its query, as the client wrote it; other paths as they are.
std::string apiPath(const std::string& target) {
  if (target == kApiPrefix) return {};
  if (target.starts_with(std::string(kApiPrefix) + "/") ||
      target.starts_with(std::string(kApiPrefix) + "?")) {
    return target.substr(kApiPrefix.size());
  }
  return target;
}

// httplib hands handlers no socket, so the connection is found by its two ends and cut with
// shutdown(); the library then fails its own write and closes the descriptor as usual.
void cutConnection(const httplib::Request& request) {
  DIR* folder = ::opendir("/proc/self/fd");
  if (folder == nullptr) return;
  while (dirent* entry = ::readdir(folder)) {
    auto fd = wholeNumber(entry->d_name);
    if (!fd) continue;
    int descriptor = static_cast<int>(*fd);
    sockaddr_storage local{};
    sockaddr_storage peer{};
    socklen_t localSize = sizeof local;
    socklen_t peerSize = sizeof peer;
    // Descriptors that are not sockets fail here and are skipped; listening sockets fail
    // getpeername.
    if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &localSize) != 0) continue;
    if (::getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) continue;
    if (local.ss_family != AF_INET || peer.ss_family != AF_INET) continue;
    auto* localAddress = reinterpret_cast<sockaddr_in*>(&local);
    auto* peerAddress = reinterpret_cast<sockaddr_in*>(&peer);
    if (ntohs(localAddress->sin_port) == request.local_port &&
        ntohs(peerAddress->sin_port) == request.remote_port) {
      ::shutdown(descriptor, SHUT_RDWR);
      break;
    }
  }
  ::closedir(folder);
}

// A client that gives up mid-answer must not kill the process with SIGPIPE (httplib writes
// without MSG_NOSIGNAL).
void ignoreBrokenPipes() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction current {};
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
      ::signal(SIGPIPE, SIG_IGN);
    }
  });
}

// Whether the running request was answered by the service's own handler; the error handler fills
// in the envelope only for answers the HTTP library made on its own.
thread_local bool answeredByHandler = false;

}  // namespace

// Holds all of the service's state. Everything except server, listener and port is read and
// written only with mu held.
struct Service::Impl {
  // Keyed in accounts by id. The email is kept as given (trimmed when registered) and compared
  // case-insensitively. Changes to the balance made by payLocked and stepTaskLocked are each
  // recorded as a ledger entry.
  struct Account {
    std::string id;
    std::string email;
    std::string salt;
    std::string digest;
    long long balance = 0;
    std::vector<Json> ledger;    // oldest first
    std::vector<Json> messages;  // oldest first
  };
  // issued is a value from the shared sequence, so tokenOf can pick the most recently issued token
  // of an account.
  struct Session {
    std::string accountId;
    long long issued = 0;
  };
  // sequence gives listOrders its newest-first order, since the map key is the random order id.
  // expires drives expireOrdersLocked, and record is what clients receive.
  struct Order {
    std::string accountId;
    long long sequence = 0;
    Clock::time_point expires;
    Json record;
  };
  // requestId lets createTask answer a retried upload with the task it already made. record holds
  // the progress fields that stepTaskLocked updates.
  struct Task {
    std::string accountId;
    std::string requestId;
    std::vector<std::pair<std::string, std::string>> files;
    Json record;
  };
  // requestId makes a resent question return the existing ticket instead of a new one.
  struct Ticket {
    std::string accountId;
    std::string requestId;
    Json record;
  };
  // What handle extracts from one request before the handler runs. captures holds the segments
  // matched by "*", in path order.
  struct Call {
    std::string method;
    std::vector<std::string> segments;  // of the path after "/v1"
    const httplib::Request* request = nullptr;
    std::string token;
    bool hasAuthorization = false;
    Json body;
    std::vector<std::string> captures;
  };
  using Handler = Reply (Impl::*)(Call&);
  // A handler is chosen only when both method and pattern match; pattern length must equal the
  // number of segments.
  struct Route {
    std::string_view method;
    std::vector<std::string_view> pattern;  // "*" takes any one segment
    Handler handler;
  };

  // Mutable so the const Service methods can lock it.
  mutable std::mutex mu;
  // stop notifies it so that pause, used by Delay and Trickle faults, returns at once.
  std::condition_variable wake;
  bool stopping = false;

  std::map<std::string, Account> accounts;
  std::map<std::string, Session> sessions;  // by token
  std::map<std::string, Order> orders;
  // Keyed by an ascending numeric id, so reverse iteration in listTasks yields newest first.
  std::map<long long, Task> tasks;
  // Kept in creation order; listTickets walks it backwards.
  std::vector<Ticket> tickets;
  Json pricing = defaultPricing();
  Json version = defaultVersion();
  // One counter for ledger ids, message ids, order sequence and session issue order, so these
  // values are unique and rise over time across all accounts.
  long long sequence = 0;
  long long nextTaskId = 1;
  // Ticket ids are sent as strings, starting at "1001".
  long long nextTicketId = 1001;
  // handle enforces it on every POST; start also passes the value current at start time to
  // httplib.
  std::size_t bodyLimit = kDefaultBodyLimit;

  // Searched in insertion order, and the first fault matching a request is used.
  std::vector<Fault> faults;
  // One entry per request, including refused ones and those the HTTP library answered itself.
  std::vector<Request> log;

  std::unique_ptr<httplib::Server> server;
  std::thread listener;
  int port = 0;

  // Pre-increment, so the first value handed out is 1.
  long long nextSequence() { return ++sequence; }

  static const std::vector<Route>& routes();
  static bool matches(const Route& route, const std::vector<std::string>& segments,
                      std::vector<std::string>& captures);

  // --- Plumbing ---

  void serve(const httplib::Request& request, httplib::Response& response);
  Reply handle(const httplib::Request& request);
  std::optional<Fault> takeFaultLocked(const std::string& method, const std::string& path);
  void pause(std::chrono::milliseconds delay);
  void write(httplib::Response& response, const Reply& reply);
  void trickle(httplib::Response& response, int status, std::string body,
               std::chrono::milliseconds delay);
  void huge(httplib::Response& response, std::size_t size);

  Account* signedIn(const Call& call, Reply& refusal);
  std::string issueToken(const std::string& accountId);
  Account& accountOf(const std::string& accountId);
  static Json accountRecord(const Account& account);
  void addLedgerLocked(Account& account, Json entry);

  // --- Routes ---

  Reply hello(Call& call);
  Reply registerAccount(Call& call);
  Reply login(Call& call);
  Reply logout(Call& call);
  Reply changePassword(Call& call);
  Reply me(Call& call);
  Reply ledger(Call& call);
  Reply orderPricing(Call& call);
  Reply listOrders(Call& call);
  Reply createOrder(Call& call);
  Reply orderDetail(Call& call);
  Reply orderAction(Call& call);
  Reply listTasks(Call& call);
  Reply createTask(Call& call);
  Reply taskDetail(Call& call);
  Reply taskResult(Call& call);
  Reply continueTask(Call& call);
  Reply inbox(Call& call);
  Reply readAll(Call& call);
  Reply readMessage(Call& call);
  Reply listTickets(Call& call);
  Reply askSupport(Call& call);
  Reply currentVersion(Call& call);

  // --- Orders and tasks ---

  void expireOrdersLocked();
  Order* ownOrder(const Account& account, const std::string& id);
  Json paymentAnswer(const Json& order, bool withCode);
  void refreshCheckout(Json& order);
  void payLocked(Order& order);
  Task* ownTask(const Account& account, const std::string& id);
  void stepTaskLocked(Task& task);
};

const std::vector<Service::Impl::Route>& Service::Impl::routes() {
  static const std::vector<Route> kRoutes{
      {"POST", {"hello"}, &Impl::hello},
      {"POST", {"auth", "register"}, &Impl::registerAccount},
      {"POST", {"auth", "login"}, &Impl::login},
      {"POST", {"auth", "logout"}, &Impl::logout},
      {"POST", {"auth", "password"}, &Impl::changePassword},
      {"GET", {"me"}, &Impl::me},
      {"GET", {"ledger"}, &Impl::ledger},
      {"GET", {"orders", "pricing"}, &Impl::orderPricing},
      {"GET", {"orders"}, &Impl::listOrders},
      {"POST", {"orders"}, &Impl::createOrder},
      {"GET", {"orders", "*"}, &Impl::orderDetail},
      {"POST", {"orders", "*", "*"}, &Impl::orderAction},
      {"GET", {"tasks"}, &Impl::listTasks},
      {"POST", {"tasks"}, &Impl::createTask},
      {"GET", {"tasks", "*"}, &Impl::taskDetail},
      {"GET", {"tasks", "*", "result"}, &Impl::taskResult},
      {"POST", {"tasks", "*", "continue"}, &Impl::continueTask},
      {"GET", {"messages"}, &Impl::inbox},
      {"POST", {"messages", "read-all"}, &Impl::readAll},
      {"POST", {"messages", "*", "read"}, &Impl::readMessage},
      {"GET", {"support"}, &Impl::listTickets},
      {"POST", {"support"}, &Impl::askSupport},
      {"GET", {"version"}, &Impl::currentVersion},
  };
  return kRoutes;
}

// captures is overwritten only on a match, so a failed candidate leaves earlier captures
// untouched.
bool Service::Impl::matches(const Route& route, const std::vector<std::string>& segments,
                            std::vector<std::string>& captures) {
  if (route.pattern.size() != segments.size()) return false;
  std::vector<std::string> found;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (route.pattern[i] == "*") {
      found.push_back(segments[i]);
    } else if (route.pattern[i] != segments[i]) {
      return false;
    }
  }
  captures = std::move(found);
  return true;
}

namespace {

// Empty segments are dropped: "/orders//abc/" → {"orders", "abc"} and "" → {}. As a result,
// "/v1//orders" routes the same as "/v1/orders".
std::vector<std::string> splitPath(std::string_view path) {
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) segments.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return segments;
}

}  // namespace

// --- Plumbing ---

void Service::Impl::serve(const httplib::Request& request, httplib::Response& response) {
  // Set before anything else so the error handler, which runs afterwards on this thread, leaves
  // this answer alone.
  answeredByHandler = true;
  // The target keeps the query string, so the log and fault prefixes see "?state=paid" and
  // similar.
  std::string path = apiPath(request.target);
  std::optional<Fault> fault;
  {
    std::lock_guard lock(mu);
    // Logged before faults or routing, so every request counts, even one later refused.
    log.push_back(Request{request.method, path, header(request, "Authorization"),
                          header(request, "Content-Type"), header(request, "Accept"),
                          request.body});
    // Taken under the same lock as the log entry, so a limited fault's count and the log stay
    // consistent.
    fault = takeFaultLocked(request.method, path);
  }

  if (fault) {
    switch (fault->kind) {
      case Fault::Kind::Status: {
        response.status = fault->status;
        // The content type follows the fault body: parseable JSON is sent as JSON, anything else
        // as plain text.
        bool json = json::parse(fault->body).has_value();
        response.set_content(fault->body, json ? "application/json" : "text/plain");
        return;
      }
      case Fault::Kind::NotJson:
        response.status = 200;
        // A success status with a body that is not JSON at all.
        response.set_content("<html>oops", "text/html");
        return;
      case Fault::Kind::Redirect:
        response.status = 302;
        // Points to the same target on the same port, so a client that follows it makes a second
        // request, which is logged and matched against faults again.
        response.set_header("Location",
                            "http://127.0.0.1:" + std::to_string(port) + request.target);
        return;
      // The connection is cut with shutdown and the response is left empty; the library's write
      // then fails.
      case Fault::Kind::Drop: cutConnection(request); return;
      case Fault::Kind::Huge: huge(response, fault->size); return;
      // Mode, Delay and Trickle faults fall through so that the real handler runs first.
      default: break;
    }
  }

  // The handler runs before any Delay pause, so its state change is already visible while the
  // answer is still held back.
  Reply reply = handle(request);
  if (!fault) return write(response, reply);
  switch (fault->kind) {
    case Fault::Kind::Mode:
      // Only object bodies get the replaced mode; refusals are objects too, so they gain a "mode"
      // here.
      if (reply.body.is_object()) reply.body["mode"] = fault->mode;
      return write(response, reply);
    case Fault::Kind::Delay: pause(fault->delay); return write(response, reply);
    case Fault::Kind::Trickle:
      // Uses the same serialization as write, so the trickled body is identical to the normal one.
      return trickle(response, reply.status,
                     reply.body.dump(-1, ' ', false, Json::error_handler_t::replace), fault->delay);
    default: return write(response, reply);
  }
}

// A fault with times 0 is spent and skipped but stays in the list. A negative times is never
// decremented and so applies to every match. An empty method matches any method. The caller gets a
// copy, taken after the decrement.
std::optional<Fault> Service::Impl::takeFaultLocked(const std::string& method,
                                                    const std::string& path) {
  for (Fault& fault : faults) {
    if (fault.times == 0) continue;
    if (!fault.method.empty() && fault.method != method) continue;
    if (!path.starts_with(fault.pathPrefix)) continue;
    if (fault.times > 0) --fault.times;
    return fault;
  }
  return std::nullopt;
}

// Waits without holding the state, and gives up at once when the service stops.
void Service::Impl::pause(std::chrono::milliseconds delay) {
  // wait_for releases mu while waiting, so other requests proceed during the delay.
  std::unique_lock lock(mu);
  wake.wait_for(lock, delay, [this] { return stopping; });
}

// The replace error handler turns invalid UTF-8 in strings into replacement characters instead of
// throwing during serialization.
void Service::Impl::write(httplib::Response& response, const Reply& reply) {
  response.status = reply.status;
  response.set_content(reply.body.dump(-1, ' ', false, Json::error_handler_t::replace),
                       "application/json");
}

// Sends one byte per call after each pause, so an n-byte body takes at least n × delay. The
// shared_ptr keeps the body alive for as long as httplib holds the provider.
void Service::Impl::trickle(httplib::Response& response, int status, std::string body,
                            std::chrono::milliseconds delay) {
  response.status = status;
  auto text = std::make_shared<std::string>(std::move(body));
  response.set_content_provider(
      text->size(), "application/json",
      [this, text, delay](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        pause(delay);
        {
          std::lock_guard lock(mu);
          // Returning false ends the response early once the service is stopping.
          if (stopping) return false;
        }
        return sink.write(text->data() + offset, 1);
      });
}

// Streams a valid JSON object {"pad":"xx…"} of exactly total bytes, generated piece by piece and
// never held whole. Sizes below 10 are raised to 10; for example, size 12 gives {"pad":"xx"}.
void Service::Impl::huge(httplib::Response& response, std::size_t size) {
  constexpr std::string_view kHead = "{\"pad\":\"";
  constexpr std::string_view kTail = "\"}";
  std::size_t total = std::max(size, kHead.size() + kTail.size());
  response.status = 200;
  response.set_content_provider(
      total, "application/json",
      [total, kHead, kTail](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        std::string chunk;
        // At most 64 KiB is built per call, whatever length httplib asks for.
        std::size_t end = offset + std::min<std::size_t>(length, 64 * 1024);
        for (std::size_t at = offset; at < end; ++at) {
          if (at < kHead.size()) {
            chunk += kHead[at];
          } else if (at >= total - kTail.size()) {
            chunk += kTail[at - (total - kTail.size())];
          } else {
            chunk += 'x';
          }
        }
        return sink.write(chunk.data(), chunk.size());
      });
}

// Must be called with mu held, as the handlers are. An empty token gives the "sign in first" text
// only when no Authorization header was sent; a header that held no Bearer token, an unknown
// token, or a session whose account is gone all give the "session ended" text.
Service::Impl::Account* Service::Impl::signedIn(const Call& call, Reply& refusal) {
  if (call.token.empty()) {
    refusal = refuse(401, call.hasAuthorization ? kSessionEnded : kSignInFirst);
    return nullptr;
  }
  auto session = sessions.find(call.token);
  if (session == sessions.end()) {
    refusal = refuse(401, kSessionEnded);
    return nullptr;
  }
  auto account = accounts.find(session->second.accountId);
  if (account == accounts.end()) {
    refusal = refuse(401, kSessionEnded);
    return nullptr;
  }
  return &account->second;
}

// Each call adds a new session; older tokens of the same account stay valid.
std::string Service::Impl::issueToken(const std::string& accountId) {
  std::string token = randomHex(32);
  sessions[token] = Session{accountId, nextSequence()};
  return token;
}

// Throws std::invalid_argument for an unknown id. readCommands in the command reader catches that
// type.
Service::Impl::Account& Service::Impl::accountOf(const std::string& accountId) {
  auto found = accounts.find(accountId);
  if (found == accounts.end()) throw std::invalid_argument("unknown account " + accountId);
  return found->second;
}

// The salt, digest, ledger and messages are never sent.
Json Service::Impl::accountRecord(const Account& account) {
  return {{"id", account.id}, {"email", account.email}, {"balance", account.balance}};
}

// The id always comes from the shared sequence, overriding any given id. Missing keys are filled,
// so an entry given id 42 without a business_key gets "adjust:42". Keys that are supplied are kept
// as they are, without any duplicate check.
void Service::Impl::addLedgerLocked(Account& account, Json entry) {
  entry["id"] = nextSequence();
  if (!entry.contains("created_at")) entry["created_at"] = nowTimestamp();
  if (!entry.contains("original_key")) entry["original_key"] = nullptr;
  if (!entry.contains("business_key")) {
    entry["business_key"] = "adjust:" + std::to_string(entry["id"].get<long long>());
  }
  account.ledger.push_back(std::move(entry));
}

// Steps run in this order: prefix check, route match, bearer token, then for POST the content
// type, size and JSON object checks, and finally the handler under the lock. Routing uses path,
// which has no query, while serve logs target.
Reply Service::Impl::handle(const httplib::Request& request) {
  Call call;
  call.method = request.method;
  call.request = &request;
  std::string_view path = request.path;
  if (path != kApiPrefix && !path.starts_with(std::string(kApiPrefix) + "/")) {
    return refuse(404, kNoSuchPath);
  }
  call.segments = splitPath(path.substr(kApiPrefix.size()));

  const Route* route = nullptr;
  bool pathKnown = false;
  for (const Route& candidate : routes()) {
    std::vector<std::string> captures;
    if (!matches(candidate, call.segments, captures)) continue;
    pathKnown = true;
    if (candidate.method != call.method) continue;
    route = &candidate;
    call.captures = std::move(captures);
    break;
  }
  // A path that matches some route with another method gets 405, as with GET /v1/hello; a path
  // that matches no route gets 404.
  if (route == nullptr) return pathKnown ? refuse(405, kWrongMethod) : refuse(404, kNoSuchPath);

  std::string authorization = header(request, "Authorization");
  call.hasAuthorization = !authorization.empty();
  // The scheme is matched case-insensitively. "Bearer " with nothing after it is exactly 7
  // characters and so gives no token, although hasAuthorization is still set.
  if (authorization.size() > 7 && lowerAscii(authorization.substr(0, 7)) == "bearer ") {
    call.token = trimSpace(authorization.substr(7));
  }

  if (call.method == "POST") {
    std::string type = lowerAscii(header(request, "Content-Type"));
    // A prefix test, so "application/json; charset=utf-8" passes.
    if (!type.starts_with("application/json")) return refuse(415, kJsonOnly);
    // The limit is read under the lock, which is released again, so large bodies are parsed
    // without holding up other requests.
    std::size_t limit;
    {
      std::lock_guard lock(mu);
      limit = bodyLimit;
    }
    if (request.body.size() > limit) return refuse(413, kTooLarge);
    auto parsed = json::parse(request.body);
    if (!parsed) return refuse(400, kBadRequest);
    if (!parsed->is_object()) return refuse(400, kNotJsonObject);
    call.body = std::move(*parsed);
  }

  // Held for the whole handler, so handlers run one at a time and may touch any state. Fault
  // pauses happen in serve, outside this lock.
  std::lock_guard lock(mu);
  try {
    // A JSON type error from an unexpected field type, whether in the body or in stored pricing,
    // becomes 400.
    return (this->*(route->handler))(call);
  } catch (const Json::exception&) {
    return refuse(400, kBadRequest);
  }
}

// --- Account ---

Reply Service::Impl::hello(Call& call) {
  // Requires a "hello" field equal to true; anything else is 400.
  auto flag = call.body.find("hello");
  if (flag == call.body.end() || *flag != true) return refuse(400, kBadRequest);
  return answer({{"ok", true}});
}

// The email is trimmed, checked, and compared case-insensitively against every account, giving 409
// on a clash. A successful registration is signed in at once with a fresh token.
Reply Service::Impl::registerAccount(Call& call) {
  const std::string* email = textField(call.body, "email");
  const std::string* password = textField(call.body, "password");
  if (email == nullptr || password == nullptr) return refuse(400, kBadRequest);
  std::string address = trimSpace(*email);
  if (!plausibleEmail(address)) return refuse(400, kBadEmail);
  if (!acceptablePassword(*password)) return refuse(400, kBadPassword);
  std::string key = lowerAscii(address);
  for (const auto& [id, account] : accounts) {
    if (lowerAscii(account.email) == key) return refuse(409, kEmailTaken);
  }
  Account account;
  account.id = "acct_" + randomHex(8);
  account.email = address;
  account.salt = randomHex(16);
  account.digest = passwordDigest(*password, account.salt);
  std::string id = account.id;
  accounts[id] = std::move(account);
  // Looked up again by id because the account was moved into the map.
  return answer({{"token", issueToken(id)}, {"account", accountRecord(accounts[id])}});
}

// Emails are unique ignoring case, so at most one account matches. A wrong password breaks out to
// the same 401 that an unknown email gets.
Reply Service::Impl::login(Call& call) {
  const std::string* email = textField(call.body, "email");
  const std::string* password = textField(call.body, "password");
  if (email == nullptr || password == nullptr) return refuse(400, kBadRequest);
  std::string key = lowerAscii(trimSpace(*email));
  for (auto& [id, account] : accounts) {
    if (lowerAscii(account.email) != key) continue;
    if (!sameSecret(passwordDigest(*password, account.salt), account.digest)) break;
    return answer({{"token", issueToken(id)}, {"account", accountRecord(account)}});
  }
  return refuse(401, kWrongCredentials);
}

// Signing out a token that has already ended succeeds too: the app keeps its session until the
// service agrees, so refusing would leave it signed in for good.
Reply Service::Impl::logout(Call& call) {
  // Only the presence of a token is checked; erasing a token that is unknown is a no-op that still
  // answers ok.
  if (call.token.empty()) return refuse(401, kSignInFirst);
  sessions.erase(call.token);
  return answer({{"ok", true}});
}

// The current password is checked before the new one's rules, so a wrong current password gives
// 403 even when the new one is also invalid. Saving the new password uses a fresh salt.
Reply Service::Impl::changePassword(Call& call) {
  Reply refusal;
  Account* account = signedIn(call, refusal);
  if (account == nullptr) return refusal;
  const std::string* current = textField(call.body, "current_password");
  const std::string* next = textField(call.body, "new_password");
  if (current == nullptr || next == nullptr) return refuse(400, kBadRequest);
  if (!sameSecret(passwordDigest(*current, account->salt), account->digest)) {
    return refuse(403, kWrongCurrentPassword);
  }
  if (!acceptablePassword(*next)) return refuse(400, kBadPassword);
  if (*next == *current) return refuse(400, kSamePassword);
  account->salt = randomHex(16);
  account->digest = passwordDigest(*next, account->salt);
  // Other devices signed in with the old password are signed out; this one stays.
  std::erase_if(sessions, [&](const auto& session) {
    return session.second.accountId == account->id && session.first != call.token;
  });
  return answer({{"ok", true}});
}

// With no Authorization header at all, this is a 200 with a null account. A header with a bad
// token gives 401.
Reply Service::Impl::me(Call& call) {
  if (!call.hasAuthorization) return answer({{"account", nullptr}});
  Reply refusal;
  Account* account = signedIn(call, refusal);
  if (account == nullptr) return refusal;
  return answer({{"account", accountRecord(*account)}});
}

// Twenty entries per page unless "limit" is given; "total" counts the whole ledger, not the page.
Reply Service::Impl::ledger(Call& call) {
  Reply refusal;
  Account* account = signedIn(call, refusal);
  if (account == nullptr) return refusal;
  auto page = pageOf(*call.request, account->ledger, 20, refusal);
  if (!page) return refusal;
  return answer({{"ledger", std::move(page->records)},
                 {"next_cursor", std::move(page->next)},
                 {"total", account->ledger.size()}});
}

// --- Orders ---

void Service::Impl::expireOrdersLocked() {
  auto now = Clock::now();
  for (auto& [id, order] : orders) {
    if (order.record["state"] == "pending" && now >= order.expires)
      order.record["state"] = "closed";
  }
}

// An order belonging to another account is treated as absent, so callers answer 404.
Service::Impl::Order* Service::Impl::ownOrder(const Account& account, const std::string& id) {
  auto found = orders.find(id);
  if (found == orders.end() || found->second.accountId != account.id) return nullptr;
  return &found->second;
}

// Codes are large and short-lived, so they travel beside the order, never inside the stored record.
Json Service::Impl::paymentAnswer(const Json& order, bool withCode) {
  Json code = nullptr;
  Json image = nullptr;
  if (withCode && order["state"] == "pending") {
    std::string channel = order["channel"];
    if (channel == "wechat") code = "weixin://wxpay/bizpayurl?pr=" + randomHex(6);
    if (channel == "alipay") code = "https://qr.alipay.com/" + randomHex(10);
    if (!code.is_null()) image = std::string(kCodeImage);
  }
  return {{"order", order}, {"qr_code", std::move(code)}, {"qr_image", std::move(image)}};
}

// "paypal" gets a checkout URL with a random upper-case token. "alipay" gets a gateway URL
// carrying the order fields, a UTC+8 timestamp with its space and colons escaped, and a random hex
// "sign". Any other channel is left without a URL.
void Service::Impl::refreshCheckout(Json& order) {
  std::string channel = order["channel"];
  if (channel == "paypal") {
    order["checkout_url"] =
        "https://" + std::string(kPayPalSandboxHost) + "/checkoutnow?token=" + upper(randomHex(9));
    return;
  }
  if (channel != "alipay") return;
  // Reads qr_pay_mode and qrcode_width from the record, so createOrder sets them before calling
  // this.
  Json content = {{"out_trade_no", order["id"]},         {"total_amount", order["amount"]},
                  {"subject", "Vellora 积分充值"},       {"product_code", "FAST_INSTANT_TRADE_PAY"},
                  {"qr_pay_mode", order["qr_pay_mode"]}, {"qrcode_width", order["qrcode_width"]}};
  order["checkout_url"] = "https://" + std::string(kAlipaySandboxHost) +
                          "/gateway.do?method=alipay.trade.page.pay&app_id=9021000140600000"
                          "&charset=utf-8&format=JSON&sign_type=RSA2&version=1.0&timestamp=" +
                          queryValue(chinaTime(Clock::now())) +
                          "&biz_content=" + queryValue(content.dump()) +
                          "&sign=" + queryValue(randomHex(32));
}

// Does nothing for an order already paid, so points are credited only once. A closed order can
// still be paid here. The balance rises by the record's points, and a "topup" ledger entry keyed
// "<channel>:<order id>" records it.
void Service::Impl::payLocked(Order& order) {
  Json& record = order.record;
  if (record["state"] == "paid") return;
  std::string channel = record["channel"];
  record["state"] = "paid";
  record["confirmation_timed_out"] = false;
  record["trade_no"] = channel == "paypal"   ? upper(randomHex(9))
                       : channel == "wechat" ? "4200" + randomDigits(24)
                                             : "2026" + randomDigits(24);
  Account& account = accountOf(order.accountId);
  long long points = record["points"].get<long long>();
  account.balance += points;
  addLedgerLocked(account, {{"delta", points},
                            {"kind", "topup"},
                            {"business_key", channel + ":" + record["id"].get<std::string>()}});
}

// Needs no sign-in; returns whatever setPricing last stored.
Reply Service::Impl::orderPricing(Call&) { return answer({{"pricing", pricing}}); }

// An optional "state" filter must be pending, paid or closed. Expiry runs first so the filter sees
// current states, and results are sorted newest first by sequence.
Reply Service::Impl::listOrders(Call& call) {
  Reply refusal;
  Account* account = signedIn(call, refusal);
  if (account == nullptr) return refusal;
  std::string state;
  if (call.request->has_param("state")) {
    state = call.request->get_param_value("state");
    if (state != "pending" && state != "paid" && state != "closed") {
      return refuse(400, kBadOrderState);
    }
  }
  expireOrdersLocked();
  std::vector<const Order*> mine;
  for (const auto& [id, order] : orders) {
    if (order.accountId != account->id) continue;
    if (!state.empty() && order.record["state"] != state) continue;
    mine.push_back(&order);
  }
  std::ranges::sort(mine, [](const Order* a, const Order* b) { return a->sequence > b->sequence; });
  Json list = Json::array();
  for (const Order* order : mine) list.push_back(order->record);
  return answer({{"orders", std::move(list)}});
}

// Requires channel, tier_id, expected_amount and expected_points, then looks for a region that has
// the tier and offers the channel. The expected values must match the tier, or the answer is 409.
// Only a "wechat" order gets a payment code in the creation answer.
Reply Service::Impl::createOrder(Call& call) {
  Reply refusal;
  Account* account = signedIn(call, refusal);
  if (account == nullptr) return refusal;
  const Json& body = call.body;
  const std::string* channel = textField(body, "channel");
  auto tierId = integerField(body, "tier_id");
  const std::string* expectedAmount = textField(body, "expected_amount");
  auto expectedPoints = integerField(body, "expected_points");
  if (channel == nullptr || !tierId || expectedAmount == nullptr || !expectedPoints) {
    return refuse(400, kBadRequest);
  }
  if (*channel != "alipay" && *channel != "wechat" && *channel != "paypal") {
    return refuse(400, kBadChannel);
  }

  std::optional<Json> tier;
  std::string currency;
  bool tierFound = false;
  // Pricing replaced by setPricing may have any shape; anything without a "regions" array finds no
  // tier.
  const Json regions = pricing.is_object() ? pricing.value("regions", Json::array()) : Json();
  for (const Json& region : regions.is_array() ? regions : Json::array()) {
    for (const Json& candidate : region.value("tiers", Json::array())) {
      // The id is compared as JSON, so a stored id of 2 matches tier_id 2 but a stored "2" does
      // not.
      if (!candidate.is_object() || candidate.value("id", Json()) != *tierId) continue;
      tierFound = true;
      Json channels = region.value("channels", Json::array());
      if (std::ranges::find(channels, Json(*channel)) == channels.end()) continue;
      tier = candidate;
      currency = candidate.value("currency", "");
      if (currency.empty()) currency = region.value("currency", "");
    }
    // A region that has the tier but not the channel does not stop the search. Tier 11 with
    // "alipay" thus sets tierFound, finds no region offering both, and is refused with
    // kChannelNotOffered.
    if (tier) break;
  }
  if (!tier) return refuse(400, tierFound ? kChannelNotOffered : kNoSuchTier);

  std::string amount = tier->value("amount", "");
  // For example, tier 2 of the default pricing gives 3000 + 300 = 3300. A non-numeric field throws
  // a type error, answered as 400.
  long long points = tier->value("points", 0LL) + tier->value("bonus_points", 0LL);
  const std::string* expectedCurrency = textField(body, "expected_currency");
  // expected_currency may be left out except for "paypal", where leaving it out fails the match.
  bool currencyMatches =
      expectedCurrency != nullptr ? *expectedCurrency == currency : *channel != "paypal";
  if (*expectedAmount != amount || *expectedPoints != points || !currencyMatches) {
    return refuse(409, kPriceChanged);
  }

  auto now = Clock::now();
  Order order;
  order.accountId = account->id;
  order.sequence = nextSequence();
  order.expires = now + kPaymentWindow;
  Json& record = order.record;
  // created_at is in epoch seconds, while expires_at is UTC+8 text from chinaTime.
  record = {{"id", randomHex(16)},
            {"channel", *channel},
            {"currency", currency},
            {"amount", amount},
            {"points", points},
            {"state", "pending"},
            {"trade_no", nullptr},
            {"created_at", nowSeconds()},
            {"expires_at", chinaTime(order.expires)},
            {"environment", "sandbox"},
            {"confirmation_timed_out", false}};
  if (*channel == "alipay") {
    record["payment_method"] = "page_qr";
    record["qr_pay_mode"] = "4";
    record["qrcode_width"] = 200;
  } else {
    record["payment_method"] = *channel == "wechat" ? "native_qr" : "checkout";
  }
  // Called after the channel fields are set, because the "alipay" URL embeds them.
  refreshCheckout(record);
  std::string id = record["id"];
  orders[id] = std::move(order);
  return answer(paymentAnswer(orders[id].record, *channel == "wechat"));
}

Reply Service::Impl::orderDetail(Call& call) {
  Reply refusal;
  Account* account = signedIn(call, refusal);
  if (account == nullptr) return refusal;
  expireOrdersLocked();
  Order* order = ownOrder(*account, call.captures[0]);
  if (order == nullptr) return refuse(404, kNoSuchOrder);
  return answer({{"order", order->record}});
}

// The action is checked before the order lookup, so an unknown action on an unknown order gets
// kNoSuchAction. "close" works on pending or closed orders; "code" only on pending ones; "refresh"
// changes nothing.
Reply Service::Impl::orderAction(Call& call) {
  Reply refusal;
  Account* account = signedIn(call, refusal);
  if (account == nullptr) return refusal;
  const std::string& action = call.captures[1];
  if (action != "code" && action != "close" && action != "refresh") {
    return refuse(404, kNoSuchAction);
  }
  expireOrdersLocked();
  Order* order = ownOrder(*account, call.captures[0]);
  if (order == nullptr) return refuse(404, kNoSuchOrder);
  Json& record = order->record;
  std::string state = record["state"];

  if (action == "close") {
    if (state == "paid") return refuse(409, kOrderPaid);
    record["state"] = "closed";
    return answer(paymentAnswer(record, false));
  }
  if (action == "code") {
    if (state == "paid") return refuse(409, kOrderPaid);
    if (state == "closed") return refuse(409, kOrderClosed);
    // "wechat" records never get a checkout_url, so for them refreshCheckout runs on every "code"
    // call and returns without change.
    if (!record.contains("checkout_url")) refreshCheckout(record);
    return answer(paymentAnswer(record, true));
  }
  // "refresh": the provider knows nothing new until the order is paid.
  return answer(paymentAnswer(record, false));
}

// --- Tasks ---

Service::Impl::Task* Service::Impl::ownTask(const Account& account, const std::string& id) {
  auto number = wholeNumber(id);
  if (!number) return nullptr;
  auto found = tasks.find(*number);
  if (found == tasks.end() || found->second.accountId != account.id) return nullptr;
  return &found->second;
}

// Advances a task by at most one page per call. A paused, succeeded or otherwise finished task is
// left alone. With 3 pages and enough points, the task goes queued → running (1) → running (2) →
// succeeded (3), and each page costs kPagePrice.
void Service::Impl::stepTaskLocked(Task& task) {
  Json& record = task.record;
  std::string status = record["status"];
  if (status != "queued" && status != "running") return;
  if (!record["pause_reason"].is_null()) return;
  long long done = record["completed_pages"].get<long long>();
  long long total = record["page_count"].get<long long>();
  // A task whose completed count already covers its pages is only marked succeeded, with no
  // charge.
  if (done >= total) {
    record["status"] = "succeeded";
    return;
  }
  Account& account = accountOf(task.accountId);
  // Without enough points for the next page, the task is paused as queued with INSUFFICIENT_POINTS
  // and nothing is charged; continueTask clears the pause.
  if (account.balance < kPagePrice) {
    record["status"] = "queued";
    record["pause_reason"] = "INSUFFICIENT_POINTS";
    return;
  }
  account.balance -= kPagePrice;
  ++done;
  record["completed_pages"] = done;
  record["charged_points"] = record["charged_points"].get<long long>() + kPagePrice;
  record["status"] = done == total ? "succeeded" : "running";
  // One ledger entry per page, keyed "task:<id>:page:<n>", carrying the title and the page number.
  addLedgerLocked(account,
                  {{"delta", -kPagePrice},
                   {"kind", "page_charge"},
                   {"business_key", "task:" + std::to_string(record["id"].get<long long>()) +
                                        ":page:" + std::to_string(done)},
                   {"title", record["title"]},
                   {"page_no", done}});
}

// Every listing advances each of the account's tasks by one step before reporting it, so polling
// this list is what moves tasks forward. taskDetail does not step tasks.
Reply Service::Impl::listTasks(Call& call) {
  Reply refusal;
  Account* account = signedIn(call, refusal);
  if (account == nullptr) return refusal;
  Json list = Json::array();
  for (auto found = tasks.rbegin(); found != tasks.rend(); ++found) {
    Task& task = found->second;
    if (task.accountId != account->id) continue;
    stepTaskLocked(task);
    list.push_back(task.record);
  }
  return answer({{"tasks", std::move(list)}});
}

// The request_id and book_id are checked before the retry lookup, and the other fields only after
// it. A retry with the same request_id and book_id therefore returns the existing id even if its
// files differ, while a different book_id gives 409.
Reply Service::Impl::createTask(Call& call) {
  Reply refusal;
  Account* account = signedIn(call, refusal);
  if (account == nullptr) return refusal;
  const Json& body = call.body;
  const std::string* requestId = textField(body, "request_id");
  if (requestId == nullptr || requestId->empty() || requestId->size() > 100) {
    return refuse(400, kBadRequestId);
  }
  const std::string* bookId = textField(body, "book_id");
  if (bookId == nullptr || bookId->empty()) return refuse(400, kBadBook);
  // A retry of an accepted upload names the task it created instead of making another.
  for (const auto& [id, task] : tasks) {
    if (task.accountId != account->id || task.requestId != *requestId) continue;
    if (task.record["book_id"] != *bookId) return refuse(409, kRequestIdReused);
    return answer({{"id", id}});
  }

  const std::string* title = textField(body, "title");
  const std::string* source = textField(body, "source_language");
  const std::string* target = textField(body, "target_language");
  if (title == nullptr || source == nullptr || target == nullptr) return refuse(400, kBadRequest);
  if (!isSourceLanguage(*source) || !isTargetLanguage(*target)) return refuse(400, kBadLanguage);
  if (*source == *target) return refuse(400, kSameLanguage);

  auto files = body.find("files");
  // "files" must be a non-empty array of objects, each with a name and base64 data.
  if (files == body.end() || !files->is_array() || files->empty()) return refuse(400, kNoFiles);
  if (files->size() > kMaxFiles) return refuse(400, kTooManyFiles);
  std::vector<std::pair<std::string, std::string>> pages;
  for (const Json& file : *files) {
    if (!file.is_object()) return refuse(400, kBadFile);
    const std::string* name = textField(file, "name");
    const std::string* data = textField(file, "data");
    // Names containing '/' or '\' are refused.
    if (name == nullptr || data == nullptr || name->empty() ||
        name->find_first_of("/\\") != std::string::npos) {
      return refuse(400, kBadFile);
    }
    auto bytes = decodeBase64(*data);
    // Data that fails to decode, or decodes to nothing, is refused.
    if (!bytes || bytes->empty()) return refuse(400, kBadFile);
    pages.emplace_back(*name, std::move(*bytes));
  }
  long long pageCount = 0;
  // A lone PDF takes its page count from its contents. Several files must all be images by name
  // and none a PDF by content, with one page each. Two PDFs, or a PDF among images, are refused.
  if (pages.size() == 1 && isPdf(pages[0].first, pages[0].second)) {
    pageCount = pdfPageCount(pages[0].second);
  } else if (std::ranges::all_of(pages, [](const auto& page) {
               return isImageName(page.first) && !isPdf(page.first, page.second);
             })) {
    pageCount = static_cast<long long>(pages.size());
  } else {
    return refuse(400, kUnsupportedFiles);
  }
  // Only one page's worth of points is required up front; later pages pause the task if the
  // balance runs out.
  if (account->balance < kPagePrice) return refuse(402, kNoPoints);

  long long id = nextTaskId++;
  Task task;
  task.accountId = account->id;
  task.requestId = *requestId;
  task.files = std::move(pages);
  task.record = {{"id", id},
                 {"book_id", *bookId},
                 {"title", *title},
                 {"status", "queued"},
                 {"source_language", *source},
                 {"target_language", *target},
                 {"page_count", pageCount},
                 {"completed_pages", 0},
                 {"charged_points", 0},
                 {"error", nullptr},
                 {"pause_reason", nullptr},
                 {"mode", "live"}};
  tasks[id] = std::move(task);
  return answer({{"id", id}});
}

// Returns the stored record without stepping the task.
Reply Service::Impl::taskDetail(Call& call) {
  Reply refusal;
  Account* account = signedIn(call, refusal);
  if (account == nullptr) return refusal;
  Task* task = ownTask(*account, call.captures[0]);
  if (task == nullptr) return refuse(404, kNoSuchTask);
  return answer({{"task", task->record}});
}

// Builds result pages 1 to completed_pages, so a task two pages in returns two pages.
Reply Service::Impl::taskResult(Call& call) {
  Reply refusal;
  Account* account = signedIn(call, refusal);
  if (account == nullptr) return refusal;
  Task* task = ownTask(*account, call.captures[0]);
  if (task == nullptr) return refuse(404, kNoSuchTask);
  Json pages = Json::array();
  long long done = task->record["completed_pages"].get<long long>();
  for (long long page = 1; page <= done; ++page) pages.push_back(resultPage(task->record, page));
  return answer({{"book_id", task->record["book_id"]}, {"pages", std::move(pages)}});
}

// Only a paused task can continue, and only with enough points for one page. Status becomes
// running if pages are done, otherwise queued. No page is charged here.
Reply Service::Impl::continueTask(Call& call) {
  Reply refusal;
  Account* account = signedIn(call, refusal);
  if (account == nullptr) return refusal;
  Task* task = ownTask(*account, call.captures[0]);
  if (task == nullptr) return refuse(404, kNoSuchTask);
  Json& record = task->record;
  if (record["pause_reason"].is_null()) return refuse(409, kNotPaused);
  if (account->balance < kPagePrice) return refuse(402, kNoPoints);
  record["pause_reason"] = nullptr;
  record["status"] = record["completed_pages"].get<long long>() > 0 ? "running" : "queued";
  return answer({{"task", record}});
}

// --- Messages and support ---

Reply Service::Impl::inbox(Call& call) {
  Reply refusal;
  Account* account = signedIn(call, refusal);
  if (account == nullptr) return refusal;
  auto page = pageOf(*call.request, account->messages, kDefaultMessagePage, refusal);
  if (!page) return refusal;
  long long unread = 0;
  // addMessage always sets "read", so the key exists on every stored message.
  for (const Json& message : account->messages) unread += message["read"] == true ? 0 : 1;
  return answer({{"messages", std::move(page->records)},
                 {"unread_count", unread},
                 {"next_cursor", std::move(page->next)}});
}

// Counts only messages that were unread, so a second call returns 0.
Reply Service::Impl::readAll(Call& call) {
  Reply refusal;
  Account* account = signedIn(call, refusal);
  if (account == nullptr) return refusal;
  long long updated = 0;
  for (Json& message : account->messages) {
    if (message["read"] == true) continue;
    message["read"] = true;
    ++updated;
  }
  return answer({{"updated", updated}});
}

// A capture that is not a whole number matches nothing and gives 404, as an unknown id does.
Reply Service::Impl::readMessage(Call& call) {
  Reply refusal;
  Account* account = signedIn(call, refusal);
  if (account == nullptr) return refusal;
  auto id = wholeNumber(call.captures[0]);
  for (Json& message : account->messages) {
    if (!id || message["id"] != *id) continue;
    message["read"] = true;
    return answer({{"message", message}});
  }
  return refuse(404, kNoSuchMessage);
}

// Newest first, and only the caller's own tickets.
Reply Service::Impl::listTickets(Call& call) {
  Reply refusal;
  Account* account = signedIn(call, refusal);
  if (account == nullptr) return refusal;
  Json list = Json::array();
  for (auto ticket = tickets.rbegin(); ticket != tickets.rend(); ++ticket) {
    if (ticket->accountId == account->id) list.push_back(ticket->record);
  }
  return answer({{"tickets", std::move(list)}});
}

// The request_id is checked first. A known one returns the stored ticket before the text or order
// are checked again, even when they differ. An empty order_id counts as none; otherwise it must
// have the right shape (else 400) and belong to the caller (else 404).
Reply Service::Impl::askSupport(Call& call) {
  Reply refusal;
  Account* account = signedIn(call, refusal);
  if (account == nullptr) return refusal;
  const std::string* requestId = textField(call.body, "request_id");
  const std::string* text = textField(call.body, "body");
  if (requestId == nullptr || text == nullptr || !isRequestId(*requestId)) {
    return refuse(400, kBadQuestion);
  }
  // A question sent again (its answer was lost) is the same ticket.
  for (const Ticket& ticket : tickets) {
    if (ticket.accountId == account->id && ticket.requestId == *requestId) {
      return answer({{"ticket", ticket.record}});
    }
  }
  std::string question = trimSpace(*text);
  // The question is stored trimmed and must hold between 1 and kMaxQuestion code points.
  if (question.empty() || codePointCount(question) > kMaxQuestion) return refuse(400, kBadQuestion);
  Json orderId = nullptr;
  if (const std::string* given = textField(call.body, "order_id"); given && !given->empty()) {
    if (!isOrderId(*given)) return refuse(400, kBadQuestion);
    if (ownOrder(*account, *given) == nullptr) return refuse(404, kNoSuchOrder);
    orderId = *given;
  }
  Ticket ticket;
  ticket.accountId = account->id;
  ticket.requestId = *requestId;
  ticket.record = {{"id", std::to_string(nextTicketId++)},
                   {"order_id", std::move(orderId)},
                   {"body", question},
                   {"status", "open"},
                   {"reply", ""},
                   {"created_at", nowSeconds()},
                   {"replied_at", nullptr}};
  tickets.push_back(std::move(ticket));
  return answer({{"ticket", tickets.back().record}});
}

// A version replaced by something other than an object is answered as an empty object plus "mode".
Reply Service::Impl::currentVersion(Call&) {
  Json record = version.is_object() ? version : Json::object();
  return answer(std::move(record));
}

// --- Service ---

Service::Service() : impl(std::make_unique<Impl>()) {}

// stop returns at once if the service is not running, so destroying a stopped Service is fine.
Service::~Service() { stop(); }

void Service::start(int port) {
  // Only one server per Service at a time; stop resets it, so start may be called again.
  if (impl->server) throw std::logic_error("the stand-in service is already running");
  ignoreBrokenPipes();
  auto server = std::make_unique<httplib::Server>();
  // Delayed and trickled answers hold a worker each.
  server->new_task_queue = [] { return new httplib::ThreadPool(32); };
  server->set_tcp_nodelay(true);
  // SO_REUSEADDR lets a test stop and start again on the same port; no SO_REUSEPORT, so two
  // stand-ins can never share one.
  server->set_socket_options([](int socket) {
    int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  {
    std::lock_guard lock(impl->mu);
    impl->stopping = false;
    // httplib keeps the limit from start time. A later setBodyLimit changes only the check in
    // handle, while bodies over the start-time limit are refused by the library and answered by
    // the error handler.
    server->set_payload_max_length(impl->bodyLimit);
  }
  Impl* state = impl.get();
  // Resets the per-thread flag at the start of each request. Unhandled lets routing go on to the
  // catch-all handlers.
  server->set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
    answeredByHandler = false;
    return httplib::Server::HandlerResponse::Unhandled;
  });
  auto serve = [state](const httplib::Request& request, httplib::Response& response) {
    state->serve(request, response);
  };
  server->Get(".*", serve);
  server->Post(".*", serve);
  server->Put(".*", serve);
  server->Patch(".*", serve);
  server->Delete(".*", serve);
  server->Options(".*", serve);
  // Refusals the HTTP library makes by itself (a body over the limit, a malformed request) still
  // answer in the envelope and show up among the requests.
  server->set_error_handler([state](const httplib::Request& request, httplib::Response& response) {
    // Skips answers made by serve and any answer that already has a body.
    if (answeredByHandler || !response.body.empty()) return;
    // 413 and 404 get their own texts, and every other library refusal gets kBadRequest.
    std::string_view text = response.status == 413   ? kTooLarge
                            : response.status == 404 ? kNoSuchPath
                                                     : kBadRequest;
    response.set_content(Json{{"error", std::string(text)}}.dump(), "application/json");
    std::lock_guard lock(state->mu);
    // Logged with an empty body, since the library refused the request before reading it.
    state->log.push_back(Request{request.method, apiPath(request.target),
                                 header(request, "Authorization"), header(request, "Content-Type"),
                                 header(request, "Accept"), ""});
  });
  // Runs after every request, so the worker thread starts its next request with the flag cleared.
  server->set_logger(
      [](const httplib::Request&, const httplib::Response&) { answeredByHandler = false; });

  // A failed bind, or a non-positive port from bind_to_any_port, is an error.
  int bound = port == 0 ? server->bind_to_any_port("127.0.0.1")
                        : (server->bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) {
    throw std::runtime_error("the stand-in service cannot listen on 127.0.0.1:" +
                             std::to_string(port));
  }
  impl->port = bound;
  httplib::Server* listening = server.get();
  // listen_after_bind blocks on this thread until stop.
  impl->listener = std::thread([listening] { listening->listen_after_bind(); });
  // Moving the unique_ptr does not move the server, so the pointer captured by the listener stays
  // valid.
  impl->server = std::move(server);
  auto deadline = std::chrono::steady_clock::now() + 10s;
  // Polled every millisecond for up to 10 seconds; on timeout stop joins the listener before
  // throwing.
  while (!impl->server->is_running()) {
    if (std::chrono::steady_clock::now() > deadline) {
      stop();
      throw std::runtime_error("the stand-in service did not start listening");
    }
    std::this_thread::sleep_for(1ms);
  }
}

// Setting stopping and notifying first makes paused and trickling workers give up, so server->stop
// and the join do not wait out their delays. Accounts, orders and the rest of the state survive
// for a later start.
void Service::stop() {
  if (!impl->server) return;
  {
    std::lock_guard lock(impl->mu);
    impl->stopping = true;
  }
  impl->wake.notify_all();
  impl->server->stop();
  if (impl->listener.joinable()) impl->listener.join();
  impl->server.reset();
}

// The port last bound by start.
int Service::port() const { return impl->port; }

std::string Service::url() const { return "http://127.0.0.1:" + std::to_string(impl->port); }

// Appended after existing faults, which keep priority when both match.
void Service::addFault(Fault fault) {
  std::lock_guard lock(impl->mu);
  impl->faults.push_back(std::move(fault));
}

void Service::clearFaults() {
  std::lock_guard lock(impl->mu);
  impl->faults.clear();
}

// Returns a copy, taken under the lock.
std::vector<Request> Service::requests() const {
  std::lock_guard lock(impl->mu);
  return impl->log;
}

// An empty method matches any. The prefix is tested against the logged path, which has "/v1"
// removed and keeps its query.
std::size_t Service::count(const std::string& method, const std::string& pathPrefix) const {
  std::lock_guard lock(impl->mu);
  return static_cast<std::size_t>(std::ranges::count_if(impl->log, [&](const Request& request) {
    return (method.empty() || request.method == method) && request.path.starts_with(pathPrefix);
  }));
}

// Affects later requests through handle's check only; httplib keeps the limit it was given at
// start.
void Service::setBodyLimit(std::size_t bytes) {
  std::lock_guard lock(impl->mu);
  impl->bodyLimit = bytes;
}

// Unlike registerAccount, this checks neither email nor password and makes no ledger entry for the
// starting balance. It issues a session so that tokenOf has a token to return.
std::string Service::addAccount(const std::string& email, const std::string& password,
                                long long balance) {
  std::lock_guard lock(impl->mu);
  Impl::Account account;
  account.id = "acct_" + randomHex(8);
  account.email = email;
  account.salt = randomHex(16);
  account.digest = passwordDigest(password, account.salt);
  account.balance = balance;
  std::string id = account.id;
  impl->accounts[id] = std::move(account);
  impl->issueToken(id);
  return id;
}

// Picks the session with the highest issued value for the account, or returns an empty string when
// it has none.
std::string Service::tokenOf(const std::string& accountId) const {
  std::lock_guard lock(impl->mu);
  std::string newest;
  long long issued = -1;
  for (const auto& [token, session] : impl->sessions) {
    if (session.accountId == accountId && session.issued > issued) {
      newest = token;
      issued = session.issued;
    }
  }
  return newest;
}

// Throws std::invalid_argument for an unknown account; the entry's id and missing keys are filled
// by addLedgerLocked.
void Service::addLedgerEntry(const std::string& accountId, const nlohmann::json& entry) {
  std::lock_guard lock(impl->mu);
  impl->addLedgerLocked(impl->accountOf(accountId), entry);
}

// Used immediately by orderPricing and createOrder; existing orders keep their amounts.
void Service::setPricing(const nlohmann::json& pricing) {
  std::lock_guard lock(impl->mu);
  impl->pricing = pricing;
}

// Runs expiry first so the state shown is current; an unknown id gives null JSON.
nlohmann::json Service::order(const std::string& orderId) const {
  std::lock_guard lock(impl->mu);
  impl->expireOrdersLocked();
  auto found = impl->orders.find(orderId);
  return found == impl->orders.end() ? nlohmann::json() : found->second.record;
}

// "paid" goes through payLocked, so points are credited once. "closed" only changes the state,
// leaving any points already credited. "pending" also restarts the payment window. Any other
// state, or an unknown order, throws std::invalid_argument.
void Service::setOrderState(const std::string& orderId, const std::string& state) {
  std::lock_guard lock(impl->mu);
  auto found = impl->orders.find(orderId);
  if (found == impl->orders.end()) throw std::invalid_argument("unknown order " + orderId);
  if (state == "paid") return impl->payLocked(found->second);
  if (state != "pending" && state != "closed") {
    throw std::invalid_argument("unknown order state " + state);
  }
  found->second.record["state"] = state;
  // A reopened order gets a fresh payment window, or it would close again at once.
  if (state == "pending") found->second.expires = Clock::now() + kPaymentWindow;
  if (state == "pending") found->second.record["expires_at"] = chinaTime(found->second.expires);
}

// Counts orders of all accounts in every state.
std::size_t Service::orderCount() const {
  std::lock_guard lock(impl->mu);
  return impl->orders.size();
}

// One step for every task of every account, paused ones excepted; this is the "advance" command of
// the command reader.
void Service::advanceTasks() {
  std::lock_guard lock(impl->mu);
  for (auto& [id, task] : impl->tasks) impl->stepTaskLocked(task);
}

// A non-object message is replaced by an empty object. The id comes from the shared sequence, and
// title, body, created_at and read get defaults when missing.
void Service::addMessage(const std::string& accountId, const nlohmann::json& message) {
  std::lock_guard lock(impl->mu);
  Impl::Account& account = impl->accountOf(accountId);
  Json record = message.is_object() ? message : Json::object();
  record["id"] = impl->nextSequence();
  if (!record.contains("title")) record["title"] = "";
  if (!record.contains("body")) record["body"] = "";
  if (!record.contains("created_at")) record["created_at"] = nowTimestamp();
  if (!record.contains("read")) record["read"] = false;
  account.messages.push_back(std::move(record));
}

// currentVersion answers an empty object plus "mode" when this is not an object.
void Service::setVersion(const nlohmann::json& version) {
  std::lock_guard lock(impl->mu);
  impl->version = version;
}

// Ticket ids are strings such as "1001". Replying again overwrites the reply and its time, and an
// unknown id throws std::invalid_argument.
void Service::replySupport(const std::string& ticketId, const std::string& reply) {
  std::lock_guard lock(impl->mu);
  for (Impl::Ticket& ticket : impl->tickets) {
    if (ticket.record["id"] != ticketId) continue;
    ticket.record["status"] = "replied";
    ticket.record["reply"] = reply;
    ticket.record["replied_at"] = nowSeconds();
    return;
  }
  throw std::invalid_argument("unknown support ticket " + ticketId);
}

}  // namespace vellora::standin
