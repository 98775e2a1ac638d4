#include "shell/http/browser_shell.h"

#include <fcntl.h>
#include <httplib.h>
#include <openssl/crypto.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

#include "common/json.h"
#include "common/random.h"
#include "platform/launch.h"
#include "shell/router.h"

namespace vellora::shell {
namespace {

constexpr std::string_view kTokenHeader = "X-Vellora-Token";
constexpr std::string_view kTokenCookie = "vellora_token";
constexpr std::size_t kChunk = 256 * 1024;
constexpr std::size_t kKeptEvents = 256;
constexpr std::string_view kCannotServe = "浏览器模式无法启动";
constexpr std::string_view kUploadPath = "/__vellora/upload";
// The query parameter with the uploaded file's path relative to what was chosen, "/" between its
// parts. A parameter, because this HTTP library decodes header values as if they were URLs.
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

assets::HttpRequest toRequest(const httplib::Request& request) {
  assets::HttpRequest converted{.method = request.method, .path = request.path, .headers = {}};
  for (const auto& [name, value] : request.headers) converted.headers.emplace_back(name, value);
  return converted;
}

// cpp-httplib 0.11 applies a request's Range header to any answer that streams a body, on top of
// what the handler already did. Our answers carry their own range handling (416, If-Range,
// multipart), so the library's copy of the ranges is dropped before it can act.
void keepRangesOurOwn(const httplib::Request& request) {
  const_cast<httplib::Request&>(request).ranges.clear();
}

void deliver(assets::HttpResponse answer, httplib::Response& response) {
  response.status = answer.status;
  std::string type(answer.header("Content-Type"));
  for (const auto& [name, value] : answer.headers) {
    // The library writes these two itself, from the body it is given.
    if (name == "Content-Type" || name == "Content-Length") continue;
    response.set_header(name, value);
  }
  auto body = std::make_shared<assets::ResponseBody>(std::move(answer.body));
  if (body->size() == 0) {
    if (!type.empty()) response.set_header("Content-Type", type);
    return;
  }
  response.set_content_provider(
      body->size(), type, [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        std::string buffer(std::min(length, kChunk), '\0');
        auto read = body->read(offset, buffer.data(), buffer.size());
        if (!read || *read == 0) return false;
        return sink.write(buffer.data(), *read);
      });
}

// Upload answers have the shape of a bound call's: {"result": R}, or {"error": text} with the
// failure's status.
void answerResult(httplib::Response& response, const std::string& resultJson) {
  response.status = 200;
  response.set_header("Cache-Control", "no-store");
  response.set_content("{\"result\":" + resultJson + "}", "application/json");
}

void answerError(httplib::Response& response, const Error& error) {
  json::Writer answer;
  answer.beginObject();
  answer.field("error", error.message);
  answer.endObject();
  response.status = error.status != 0 ? error.status : 400;
  response.set_header("Cache-Control", "no-store");
  response.set_content(answer.take(), "application/json");
}

// The body of a refused request is left unread: its sender must not send another request on the
// same connection.
void closeAfterAnswer(httplib::Response& response) { response.set_header("Connection", "close"); }

std::optional<std::uint64_t> declaredLength(const httplib::Request& request) {
  if (request.has_header("Transfer-Encoding")) return std::nullopt;
  std::string text = request.get_header_value("Content-Length");
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (text.empty() || text.size() > 19 || !std::ranges::all_of(text, digit)) {
    return std::nullopt;
  }
  return std::stoull(text);
}

}  // namespace

BrowserShell::BrowserShell(std::unique_ptr<NativeDialogs> dialogs, Uploads* uploads)
    : server_(std::make_unique<httplib::Server>()),
      dialogs_(std::move(dialogs)),
      uploads_(uploads),
      token_(randomHex(32)) {}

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

void BrowserShell::checkAccess() {
  // Every request needs the run's token, and the Host header must name this server: a page of
  // another site that resolves its own name to 127.0.0.1 gets nothing.
  server_->set_pre_routing_handler(
      [this](const httplib::Request& request, httplib::Response& response) {
        std::string host = request.get_header_value("Host");
        std::string suffix = ":" + std::to_string(port_.load());
        bool ownHost = host == "127.0.0.1" + suffix || host == "localhost" + suffix;
        // The cookie is strict to the site, and every port of 127.0.0.1 is the same site: a page
        // served from another port would send it along. Browsers name the origin of every
        // request that can change something, and only this server's own pages may.
        std::string origin = request.get_header_value("Origin");
        bool reading = request.method == "GET" || request.method == "HEAD";
        bool ownOrigin = reading || origin.empty() || origin == "http://127.0.0.1" + suffix ||
                         origin == "http://localhost" + suffix;
        bool opening = request.method == "GET" && request.path == "/" &&
                       sameSecret(request.get_param_value("token"), token_);
        std::string given = request.get_header_value(std::string(kTokenHeader).c_str());
        if (given.empty()) given = cookieValue(request.get_header_value("Cookie"), kTokenCookie);
        if (!ownHost || !ownOrigin || !(opening || sameSecret(given, token_))) {
          response.status = 403;
          response.set_content("Forbidden\n", "text/plain; charset=utf-8");
          closeAfterAnswer(response);
          return httplib::Server::HandlerResponse::Handled;
        }
        if (opening) {
          response.set_header("Set-Cookie", std::string(kTokenCookie) + "=" + token_ +
                                                "; Path=/; HttpOnly; SameSite=Strict");
        }
        return httplib::Server::HandlerResponse::Unhandled;
      });
}

void BrowserShell::serveEvents() {
  server_->Get("/__vellora/events", [this](const httplib::Request&, httplib::Response& response) {
    std::uint64_t start = 0;
    {
      std::lock_guard lock(eventsMutex_);
      start = nextEvent_ - 1;
    }
    auto seen = std::make_shared<std::uint64_t>(start);
    response.set_header("Cache-Control", "no-store");
    response.set_chunked_content_provider("text/event-stream",
                                          [this, seen](std::size_t, httplib::DataSink& sink) {
                                            std::deque<Event> batch = eventsAfter(*seen);
                                            {
                                              std::lock_guard lock(eventsMutex_);
                                              if (stopping_) {
                                                sink.done();
                                                return true;
                                              }
                                            }
                                            // A comment line now and then shows whether the page is
                                            // still there.
                                            if (batch.empty())
                                              return sink.write(": keep-alive\n\n", 14);
                                            for (const Event& event : batch) {
                                              if (!sink.write(event.text.data(), event.text.size()))
                                                return false;
                                              *seen = event.sequence;
                                            }
                                            return true;
                                          });
  });
}

void BrowserShell::serveUploads() {
  const std::string begin(kUploadPath);
  const std::string batch = begin + "/([0-9a-f]+)";
  auto unavailable = [this](httplib::Response& response) {
    if (uploads_ != nullptr) return false;
    answerError(response, Error{.message = "Not found", .status = 404});
    return true;
  };

  server_->Post(begin, [this, unavailable](const httplib::Request&, httplib::Response& response) {
    if (unavailable(response)) return;
    auto started = uploads_->begin();
    if (!started) return answerError(response, started.error());
    Uploads::Limits limits = uploads_->limits();
    json::Writer answer;
    answer.beginObject();
    answer.field("batch", *started);
    answer.field("maxFileBytes", static_cast<std::int64_t>(limits.fileBytes));
    answer.field("maxUploadBytes", static_cast<std::int64_t>(limits.uploadBytes));
    answer.endObject();
    answerResult(response, answer.take());
  });

  // One file, streamed to disk as it arrives. A body of zero bytes comes without a reader.
  auto receive = [this, unavailable](const httplib::Request& request, httplib::Response& response,
                                     const httplib::ContentReader* content) {
    if (unavailable(response)) return;
    // A refused body within the file limit is read and dropped, so that a sender that waits
    // until its body is out still learns why; a larger one is left unread.
    bool worthReading = true;
    auto refuse = [&](const Error& error) {
      std::uint64_t allowance = uploads_->limits().fileBytes;
      bool drained = content == nullptr ||
                     (worthReading && (*content)([&allowance](const char*, std::size_t length) {
                        if (length > allowance) return false;
                        allowance -= length;
                        return true;
                      }));
      if (!drained) closeAfterAnswer(response);
      answerError(response, error);
    };
    auto size = content == nullptr ? std::optional<std::uint64_t>(0) : declaredLength(request);
    if (!size) return refuse(Error{.message = "an upload needs a Content-Length", .status = 411});
    worthReading = *size <= uploads_->limits().fileBytes;
    std::string name = request.get_param_value(std::string(kNameParameter).c_str());
    auto incoming = uploads_->receive(request.matches[1].str(), name, *size);
    if (!incoming) return refuse(incoming.error());
    if (content != nullptr) {
      Status written;
      bool whole = (*content)([&](const char* data, std::size_t length) {
        written = (*incoming)->write(std::string_view(data, length));
        return written.has_value();
      });
      if (!written) {
        closeAfterAnswer(response);
        return answerError(response, written.error());
      }
      // The sender went away mid-file: dropping what came leaves nothing behind.
      if (!whole) return;
    }
    auto stored = (*incoming)->finish();
    if (!stored) return answerError(response, stored.error());
    json::Writer answer;
    answer.beginObject();
    answer.field("name", *stored);
    answer.endObject();
    answerResult(response, answer.take());
  };
  server_->Post(batch, [receive](const httplib::Request& request, httplib::Response& response,
                                 const httplib::ContentReader& content) {
    receive(request, response, &content);
  });
  server_->Post(batch, [receive](const httplib::Request& request, httplib::Response& response) {
    receive(request, response, nullptr);
  });

  server_->Post(batch + "/import",
                [this, unavailable](const httplib::Request& request, httplib::Response& response) {
                  if (unavailable(response)) return;
                  auto imported = uploads_->import(request.matches[1].str(), request.body);
                  if (!imported) return answerError(response, imported.error());
                  answerResult(response, *imported);
                });

  server_->Delete(
      batch, [this, unavailable](const httplib::Request& request, httplib::Response& response) {
        if (unavailable(response)) return;
        auto discarded = uploads_->discard(request.matches[1].str());
        if (!discarded) return answerError(response, discarded.error());
        answerResult(response, "null");
      });
}

void BrowserShell::serveRequests(const Bridge& bridge) {
  auto serve = [&bridge](const httplib::Request& request, httplib::Response& response) {
    keepRangesOurOwn(request);
    deliver(answerRequest(bridge, toRequest(request), request.body), response);
  };
  server_->Get(".*", serve);
  server_->Post(".*", serve);
  server_->Put(".*", serve);
  server_->Patch(".*", serve);
  server_->Delete(".*", serve);
  server_->Options(".*", serve);
}

Status BrowserShell::run(const Bridge& bridge, int port) {
  stoppingHook_ = bridge.stopping;
  httplib::Server& server = *server_;
  // Bound calls may wait on dialogs or long imports, and each open page holds an event stream.
  server.new_task_queue = [] { return new httplib::ThreadPool(32); };
  server.set_keep_alive_max_count(1000);
  // Headers and body go out in separate writes; without this, small answers wait for the peer's
  // delayed acknowledgement.
  server.set_tcp_nodelay(true);
  // The library's default, SO_REUSEPORT, would let a second instance listen on the same port and
  // take half of the first one's requests. SO_REUSEADDR only allows a restart over old connections.
  server.set_socket_options([](int socket) {
    int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  checkAccess();
  serveEvents();
  serveUploads();
  serveRequests(bridge);

  int bound = port == 0 ? server.bind_to_any_port("127.0.0.1")
                        : (server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) {
    // Read as a failed start: the title and the reason, as a start-up dialog would show them.
    return fail(std::string(kCannotServe) + ": 127.0.0.1:" + std::to_string(port) + ": " +
                std::strerror(errno));
  }
  port_ = bound;

  if (bridge.startup) bridge.startup(*this);
  {
    std::lock_guard lock(eventsMutex_);
    if (stopping_) return {};  // the start-up hook gave up (a failed start)
  }

  auto signals = StopOnSignals::install([this] { stop(); });
  if (!signals) return std::unexpected(signals.error());
  std::printf("Vellora: http://127.0.0.1:%d/?token=%s\n", bound, token_.c_str());
  std::fflush(stdout);
  bool listened = server.listen_after_bind();
  signals->reset();
  if (!listened) return fail("the browser-mode server stopped unexpectedly");
  return {};
}

void BrowserShell::stop() {
  bool first = false;
  {
    std::lock_guard lock(eventsMutex_);
    first = !stopping_;
    stopping_ = true;
  }
  // The server waits for the requests in flight: the host first cuts short what they wait on.
  if (first && stoppingHook_) stoppingHook_();
  eventsArrived_.notify_all();
  server_->stop();
}

std::deque<BrowserShell::Event> BrowserShell::eventsAfter(std::uint64_t sequence) {
  std::unique_lock lock(eventsMutex_);
  auto pending = [&] {
    return stopping_ || (!events_.empty() && events_.back().sequence > sequence);
  };
  eventsArrived_.wait_for(lock, std::chrono::seconds(15), pending);
  std::deque<Event> batch;
  for (const Event& event : events_) {
    if (event.sequence > sequence) batch.push_back(event);
  }
  return batch;
}

void BrowserShell::emit(std::string_view event, std::string_view argumentsJson) {
  {
    std::lock_guard lock(eventsMutex_);
    std::string text =
        "event: " + std::string(event) + "\ndata: " + std::string(argumentsJson) + "\n\n";
    events_.push_back({nextEvent_++, std::move(text)});
    if (events_.size() > kKeptEvents) events_.pop_front();
  }
  eventsArrived_.notify_all();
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
