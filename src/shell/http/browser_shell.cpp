#include "shell/http/browser_shell.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

#include "common/json.h"
#include "common/random.h"
#include "platform/launch.h"
#include "shell/router.h"

namespace vellora::shell {
namespace {

using Answer = HttpServer::Answer;

constexpr std::string_view kTokenHeader = "X-Vellora-Token";
constexpr std::string_view kTokenCookie = "vellora_token";
constexpr std::string_view kCannotServe = "浏览器模式无法启动";
constexpr std::string_view kEventsPath = "/__vellora/events";
constexpr std::string_view kUploadPath = "/__vellora/upload";
// The query parameter with the uploaded file's path relative to what was chosen, "/" between its
// parts. A parameter rather than a header, whose value carries Latin-1 text only.
constexpr std::string_view kNameParameter = "name";

// Written by the signal handler, which can reach nothing else.
volatile int stopSignalPipe = -1;

// Compares in time independent of where the texts differ, so the token cannot be guessed byte by
// byte from answer times.
bool sameSecret(std::string_view given, std::string_view secret) {
  return given.size() == secret.size() &&
         CRYPTO_memcmp(given.data(), secret.data(), secret.size()) == 0;
}

std::string cookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    std::size_t end = header.find(';');
    std::string_view pair = header.substr(0, end);
    while (pair.starts_with(' ')) pair.remove_prefix(1);
    if (pair.starts_with(name) && pair.size() > name.size() && pair[name.size()] == '=') {
      return std::string(pair.substr(name.size() + 1));
    }
    if (end == std::string_view::npos) break;
    header.remove_prefix(end + 1);
  }
  return {};
}

Answer json(int status, std::string text) {
  Answer answer{.status = status, .headers = {}, .body = assets::ResponseBody(std::move(text))};
  answer.setHeader("Content-Type", "application/json");
  answer.setHeader("Cache-Control", "no-store");
  return answer;
}

// Upload answers have the shape of a bound call's: {"result": R}, or {"error": text} with the
// failure's status.
Answer result(const std::string& resultJson) {
  return json(200, "{\"result\":" + resultJson + "}");
}

Answer failure(const Error& error) {
  json::Writer answer;
  answer.beginObject();
  answer.field("error", error.message);
  answer.endObject();
  return json(error.status != 0 ? error.status : 400, answer.take());
}

// The body of a refused request is left unread: its sender must not send another request on the
// same connection.
Answer closingAfter(Answer answer) {
  answer.setHeader("Connection", "close");
  return answer;
}

std::optional<std::uint64_t> declaredLength(const assets::HttpRequest& request) {
  if (!request.header("Transfer-Encoding").empty()) return std::nullopt;
  std::string_view text = request.header("Content-Length");
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (text.empty() || text.size() > 19 || !std::ranges::all_of(text, digit)) {
    return std::nullopt;
  }
  return std::stoull(std::string(text));
}

bool isBatchId(std::string_view text) {
  auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  return !text.empty() && std::ranges::all_of(text, hex);
}

}  // namespace

BrowserShell::BrowserShell(std::unique_ptr<NativeDialogs> dialogs, Uploads* uploads)
    : dialogs_(std::move(dialogs)), uploads_(uploads), token_(randomHex(32)) {}

BrowserShell::~BrowserShell() = default;

// SIGINT and SIGTERM stop the server cleanly instead of ending the program mid-answer, for as long
// as this lives. Their handler only writes to a pipe (libraries start threads of their own before
// main, so any thread may take the signal); a watcher thread calls `stop`.
class BrowserShell::StopOnSignals {
 public:
  static Result<std::unique_ptr<StopOnSignals>> install(std::function<void()> stop) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + std::strerror(errno));
    return std::unique_ptr<StopOnSignals>(new StopOnSignals(ends, std::move(stop)));
  }
  ~StopOnSignals() {
    done_ = true;
    watcher_.join();
    sigaction(SIGINT, &previousInt_, nullptr);
    sigaction(SIGTERM, &previousTerm_, nullptr);
    stopSignalPipe = -1;
    ::close(pipe_[0]);
    ::close(pipe_[1]);
  }

 private:
  StopOnSignals(const int ends[2], std::function<void()> stop) : pipe_{ends[0], ends[1]} {
    stopSignalPipe = pipe_[1];
    struct sigaction action {};
    action.sa_handler = [](int) {
      [[maybe_unused]] ssize_t ignored = ::write(stopSignalPipe, "x", 1);
    };
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previousInt_);
    sigaction(SIGTERM, &action, &previousTerm_);
    watcher_ = std::thread([this, stop = std::move(stop)] {
      pollfd watched{pipe_[0], POLLIN, 0};
      while (!done_) {
        if (::poll(&watched, 1, 200) > 0) return stop();
      }
    });
  }

  int pipe_[2];
  struct sigaction previousInt_ {};
  struct sigaction previousTerm_ {};
  std::atomic<bool> done_ = false;
  std::thread watcher_;
};

// Every request needs the run's token, and the Host header must name this server: a page of
// another site that resolves its own name to 127.0.0.1 gets nothing. This is decided on the head
// alone, before anything else looks at the request.
bool BrowserShell::allowed(const RequestHead& head, bool opening) const {
  const assets::HttpRequest& request = head.request;
  std::string suffix = ":" + std::to_string(server_->port());
  std::string_view host = request.header("Host");
  bool ownHost = host == "127.0.0.1" + suffix || host == "localhost" + suffix;
  // The cookie is strict to the site, and every port of 127.0.0.1 is the same site: a page served
  // from another port would send it along. Browsers name the origin of every request that can
  // change something, and only this server's own pages may.
  std::string_view origin = request.header("Origin");
  bool reading = request.method == "GET" || request.method == "HEAD";
  bool ownOrigin = reading || origin.empty() || origin == "http://127.0.0.1" + suffix ||
                   origin == "http://localhost" + suffix;
  std::string given(request.header(kTokenHeader));
  if (given.empty()) given = cookieValue(request.header("Cookie"), kTokenCookie);
  return ownHost && ownOrigin && (opening || sameSecret(given, token_));
}

HttpServer::Route BrowserShell::route(const RequestHead& head) const {
  const assets::HttpRequest& request = head.request;
  bool opening =
      request.method == "GET" && request.path == "/" && sameSecret(head.parameter("token"), token_);
  if (!allowed(head, opening)) {
    return HttpServer::Reply{closingAfter(Answer::text(403, "Forbidden"))};
  }
  if (request.method == "GET" && request.path == kEventsPath) return HttpServer::Subscribe{};
  if (auto upload = uploadRoute(head)) return std::move(*upload);
  return HttpServer::Work{[this, opening](const RequestHead& call, std::string body) {
    Answer answer = answerRequest(*bridge_, call.request, body);
    if (opening) {
      answer.setHeader("Set-Cookie", std::string(kTokenCookie) + "=" + token_ +
                                         "; Path=/; HttpOnly; SameSite=Strict");
    }
    return answer;
  }};
}

std::optional<HttpServer::Route> BrowserShell::uploadRoute(const RequestHead& head) const {
  const std::string& method = head.request.method;
  std::string_view path = head.request.path;
  if (!path.starts_with(kUploadPath)) return std::nullopt;
  std::string_view rest = path.substr(kUploadPath.size());
  auto unavailable = [] { return failure(Error{.message = "Not found", .status = 404}); };
  if (rest.empty()) {
    if (method != "POST") return std::nullopt;
    return HttpServer::Work{[this, unavailable](const RequestHead&, std::string) {
      if (uploads_ == nullptr) return unavailable();
      auto started = uploads_->begin();
      if (!started) return failure(started.error());
      Uploads::Limits limits = uploads_->limits();
      json::Writer answer;
      answer.beginObject();
      answer.field("batch", *started);
      answer.field("maxFileBytes", static_cast<std::int64_t>(limits.fileBytes));
      answer.field("maxUploadBytes", static_cast<std::int64_t>(limits.uploadBytes));
      answer.endObject();
      return result(answer.take());
    }};
  }
  if (!rest.starts_with('/')) return std::nullopt;
  rest.remove_prefix(1);
  std::string batch(rest.substr(0, rest.find('/')));
  std::string_view tail = rest.substr(batch.size());
  if (!isBatchId(batch)) return std::nullopt;

  if (method == "POST" && tail.empty()) {
    return HttpServer::Receive{[this, batch](const RequestHead& file, BodyReader& body) {
      return receiveFile(file, body, batch);
    }};
  }
  if (method == "POST" && tail == "/import") {
    return HttpServer::Work{[this, batch, unavailable](const RequestHead&, std::string body) {
      if (uploads_ == nullptr) return unavailable();
      auto imported = uploads_->import(batch, body);
      if (!imported) return failure(imported.error());
      return result(*imported);
    }};
  }
  if (method == "DELETE" && tail.empty()) {
    return HttpServer::Work{[this, batch, unavailable](const RequestHead&, std::string) {
      if (uploads_ == nullptr) return unavailable();
      auto discarded = uploads_->discard(batch);
      if (!discarded) return failure(discarded.error());
      return result("null");
    }};
  }
  return std::nullopt;
}

// One file, streamed to disk as it arrives.
std::optional<Answer> BrowserShell::receiveFile(const RequestHead& head, BodyReader& body,
                                                const std::string& batch) const {
  if (uploads_ == nullptr) return failure(Error{.message = "Not found", .status = 404});
  // A refused body within the file limit is read and dropped, so that a sender that waits until
  // its body is out still learns why; a larger one is left unread.
  bool worthReading = true;
  auto refuse = [&](const Error& error) {
    std::uint64_t allowance = uploads_->limits().fileBytes;
    bool drained =
        !head.hasBody || (worthReading && body.read([&allowance](std::string_view piece) {
          if (piece.size() > allowance) return false;
          allowance -= piece.size();
          return true;
        }));
    return drained ? failure(error) : closingAfter(failure(error));
  };
  auto size = head.hasBody ? declaredLength(head.request) : std::optional<std::uint64_t>(0);
  if (!size) return refuse(Error{.message = "an upload needs a Content-Length", .status = 411});
  worthReading = *size <= uploads_->limits().fileBytes;
  auto incoming = uploads_->receive(batch, head.parameter(kNameParameter), *size);
  if (!incoming) return refuse(incoming.error());
  if (head.hasBody) {
    Status written;
    bool whole = body.read([&](std::string_view piece) {
      written = (*incoming)->write(piece);
      return written.has_value();
    });
    if (!written) return closingAfter(failure(written.error()));
    // The sender went away mid-file: dropping what came leaves nothing behind.
    if (!whole) return std::nullopt;
  }
  auto stored = (*incoming)->finish();
  if (!stored) return failure(stored.error());
  json::Writer answer;
  answer.beginObject();
  answer.field("name", *stored);
  answer.endObject();
  return result(answer.take());
}

Status BrowserShell::run(const Bridge& bridge, int port) {
  bridge_ = &bridge;
  auto listening = HttpServer::listen(port);
  if (!listening) {
    // Read as a failed start: the title and the reason, as a start-up dialog would show them.
    return fail(std::string(kCannotServe) + ": 127.0.0.1:" + std::to_string(port) + ": " +
                listening.error().message);
  }
  server_ = std::move(*listening);

  if (bridge.startup) bridge.startup(*this);
  {
    std::lock_guard lock(stopMutex_);
    if (stopping_) return {};  // the start-up hook gave up (a failed start)
  }

  auto signals = StopOnSignals::install([this] { stop(); });
  if (!signals) return std::unexpected(signals.error());
  std::printf("Vellora: http://127.0.0.1:%d/?token=%s\n", server_->port(), token_.c_str());
  std::fflush(stdout);
  Status served = server_->serve([this](const RequestHead& head) { return route(head); });
  signals->reset();
  return served;
}

void BrowserShell::stop() {
  {
    std::lock_guard lock(stopMutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  // The host cuts short what would keep answers waiting before the server waits for them.
  if (bridge_ != nullptr && bridge_->stopping) bridge_->stopping();
  if (server_) server_->stop();
}

void BrowserShell::emit(std::string_view event, std::string_view argumentsJson) {
  server_->publish("event: " + std::string(event) + "\ndata: " + std::string(argumentsJson) +
                   "\n\n");
}

// The page in the browser has the window: it may use the browser's own fullscreen.
void BrowserShell::setFullscreen(bool) {}
void BrowserShell::minimise() {}
void BrowserShell::toggleMaximise() {}
void BrowserShell::showWindow() {}

void BrowserShell::quit() { stop(); }

Result<std::vector<std::string>> BrowserShell::openFilesDialog(const FilesDialog& dialog) {
  if (dialogs_) return dialogs_->openFiles(dialog);
  return fail("浏览器模式下无法打开文件选择窗口，请把文件拖入页面或在桌面窗口中导入。");
}

Result<std::string> BrowserShell::openFolderDialog(const std::string& title) {
  if (dialogs_) return dialogs_->openFolder(title);
  return fail("浏览器模式下无法打开文件夹选择窗口，请在桌面窗口中导入文件夹。");
}

Result<std::string> BrowserShell::saveFileDialog(const SaveDialog& dialog) {
  if (dialogs_) return dialogs_->saveFile(dialog);
  return fail("浏览器模式下无法打开保存窗口，请在页面中下载。");
}

void BrowserShell::showErrorDialog(const std::string& title, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", title.c_str(), message.c_str());
}

Status BrowserShell::openURL(const std::string& url) { return platform::launchUri(url); }

}  // namespace vellora::shell
