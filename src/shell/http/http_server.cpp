#include "shell/http/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/url.h"

namespace vellora::shell {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A connection must bring a request's whole head within this time of opening or of sending its
// previous answer: a sender that trickles its headers, or leaves its connection idle, loses it.
constexpr auto kHeadTime = 10s;
// How often connections are checked against that limit.
constexpr auto kHeadCheckEvery = 250ms;
// libmicrohttpd closes a connection that neither sends nor takes anything for this long.
constexpr unsigned kIdleSeconds = 60;
// An event stream with nothing to say sends a comment this often, so that a page gone is noticed.
constexpr auto kKeepAliveEvery = 15s;
constexpr std::string_view kKeepAlive = ": keep-alive\n\n";
constexpr std::size_t kKeptEvents = 256;
// How much of an upload waits in memory for the disk before its connection pauses.
constexpr std::size_t kBodyBuffer = 1 << 20;
// Bound calls may wait for dialogs, imports or the translation service, so each gets a thread of
// its own, up to this many at once; more wait for one to finish.
constexpr std::size_t kMaxWorkers = 128;
constexpr auto kWorkerIdle = 30s;
// How long a stop waits for answers in the making: a call blocked in the host must not hold the
// program's exit.
constexpr auto kStopGrace = 1500ms;
// Answers up to this size are read whole on the worker and go out with their headers in one write;
// larger book files go from the file with sendfile.
constexpr std::size_t kCopiedAnswer = 64 << 10;
constexpr std::size_t kReadBlock = 64 << 10;
// Each connection's buffers: bodies are read from the socket up to half of it at a time.
constexpr std::size_t kConnectionMemory = 256 << 10;

struct DestroyResponse {
  void operator()(MHD_Response* response) const { MHD_destroy_response(response); }
};
using ResponsePtr = std::unique_ptr<MHD_Response, DestroyResponse>;

ssize_t readBody(void* body, std::uint64_t position, char* buffer, std::size_t capacity) {
  auto read = static_cast<const assets::ResponseBody*>(body)->read(position, buffer, capacity);
  if (!read || *read == 0) return MHD_CONTENT_READER_END_WITH_ERROR;
  return static_cast<ssize_t>(*read);
}

void dropBody(void* body) { delete static_cast<assets::ResponseBody*>(body); }

// The answer as libmicrohttpd sends it; null only when it runs out of memory.
ResponsePtr prepare(assets::HttpResponse answer) {
  assets::ResponseBody& body = answer.body;
  MHD_Response* response = nullptr;
  auto range = body.wholeFileRange();
  if (range && range->length > kCopiedAnswer) {
    // The response closes its own copy of the descriptor; the file may be closed before it is sent.
    int fd = ::fcntl(range->file->descriptor(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    response = MHD_create_response_from_fd_at_offset64(range->length, fd, range->offset);
    if (response == nullptr) ::close(fd);
  } else if (body.size() <= kCopiedAnswer) {
    std::string bytes(static_cast<std::size_t>(body.size()), '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
      auto read = body.read(filled, bytes.data() + filled, bytes.size() - filled);
      if (!read || *read == 0) break;
      filled += *read;
    }
    bytes.resize(filled);
    response = MHD_create_response_from_buffer(bytes.size(), bytes.data(), MHD_RESPMEM_MUST_COPY);
  } else {
    auto* kept = new assets::ResponseBody(std::move(body));
    response =
        MHD_create_response_from_callback(kept->size(), kReadBlock, &readBody, kept, &dropBody);
    if (response == nullptr) delete kept;
  }
  if (response == nullptr) return nullptr;
  for (const auto& [name, value] : answer.headers) {
    // libmicrohttpd writes the length itself, from the body it was given.
    if (name == "Content-Length") continue;
    MHD_add_response_header(response, name.c_str(), value.c_str());
  }
  return ResponsePtr(response);
}

std::string decodeParameter(std::string_view text) {
  std::string spaced(text);
  std::replace(spaced.begin(), spaced.end(), '+', ' ');
  auto decoded = percentDecode(spaced);
  return decoded ? std::move(*decoded) : spaced;
}

MHD_Result collectHeader(void* headers, MHD_ValueKind, const char* name, const char* value) {
  static_cast<std::vector<std::pair<std::string, std::string>>*>(headers)->emplace_back(
      name, value != nullptr ? value : "");
  return MHD_YES;
}

bool announcesBody(const assets::HttpRequest& request) {
  if (!request.header("Transfer-Encoding").empty()) return true;
  std::string_view length = request.header("Content-Length");
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), value);
  return error == std::errc() && end == length.data() + length.size() && value > 0;
}

RequestHead readHead(MHD_Connection* handle, const char* method, std::string_view target) {
  RequestHead head;
  head.request.method = method;
  std::size_t question = target.find('?');
  std::string_view path = target.substr(0, question);
  if (question != std::string_view::npos) head.query = target.substr(question + 1);
  // A malformed escape is kept as it came, like the rest of the path.
  auto decoded = percentDecode(path);
  head.request.path = decoded ? std::move(*decoded) : std::string(path);
  MHD_get_connection_values(handle, MHD_HEADER_KIND, &collectHeader, &head.request.headers);
  head.hasBody = announcesBody(head.request);
  return head;
}

}  // namespace

std::string RequestHead::parameter(std::string_view name) const {
  std::string_view rest = query;
  while (!rest.empty()) {
    std::size_t amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    std::size_t equals = pair.find('=');
    if (decodeParameter(pair.substr(0, equals)) == name) {
      return equals == std::string_view::npos ? "" : decodeParameter(pair.substr(equals + 1));
    }
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return {};
}

namespace {

// Threads for the work of answers, made when every one is busy and ended after a while idle.
class Workers : public std::enable_shared_from_this<Workers> {
 public:
  void post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    if (tasks_.size() > idle_ && threads_ < kMaxWorkers) {
      ++threads_;
      std::thread([self = shared_from_this()] { self->work(); }).detach();
      return;
    }
    changed_.notify_one();
  }

  // Idle threads end; busy ones end after their task.
  void close() {
    std::lock_guard lock(mutex_);
    closing_ = true;
    changed_.notify_all();
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    while (true) {
      if (tasks_.empty()) {
        if (closing_) break;
        ++idle_;
        bool woken =
            changed_.wait_for(lock, kWorkerIdle, [&] { return !tasks_.empty() || closing_; });
        --idle_;
        if (!woken) break;
        continue;
      }
      std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      task = nullptr;  // what it holds goes outside the lock
      lock.lock();
    }
    --threads_;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> tasks_;
  std::size_t idle_ = 0;
  std::size_t threads_ = 0;
  bool closing_ = false;
};

struct Exchange;

// Wakes the serving thread from any other: an answer is ready, a reader wants more of a body, an
// event was published, the server stops.
class Wakeup {
 public:
  Wakeup() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~Wakeup() { ::close(fd_); }
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;

  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  void ring() {
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(fd_, &one, sizeof one);
  }
  void call(std::shared_ptr<Exchange> exchange) {
    {
      std::lock_guard lock(mutex_);
      waiting_.push_back(std::move(exchange));
    }
    ring();
  }
  std::vector<std::shared_ptr<Exchange>> take() {
    std::uint64_t count = 0;
    [[maybe_unused]] ssize_t read = ::read(fd_, &count, sizeof count);
    std::lock_guard lock(mutex_);
    return std::exchange(waiting_, {});
  }

 private:
  const int fd_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<Exchange>> waiting_;
};

// One request and its answer, from its first line to its last byte out.
struct Exchange final : BodyReader, std::enable_shared_from_this<Exchange> {
  enum class Kind { Undecided, Answered, Work, Receive, Events, Closing };

  // The serving thread's.
  MHD_Connection* handle = nullptr;
  std::string target;
  RequestHead head;
  Kind kind = Kind::Undecided;
  std::function<HttpServer::Answer(const RequestHead&, std::string)> work;
  std::function<std::optional<HttpServer::Answer>(const RequestHead&, BodyReader&)> receive;
  std::string body;
  bool headSeen = false;
  bool headAgain = false;  // suspended at its head: libmicrohttpd calls with the head once more
  bool inBody = false;     // its body is being read as it arrives
  bool active = false;
  bool dispatched = false;
  bool suspended = false;
  bool finished = false;
  std::weak_ptr<Wakeup> wakeup;

  // Shared with the worker.
  std::mutex mutex;
  std::condition_variable changed;
  std::string buffered;  // body bytes the worker has not taken yet
  bool ended = false;    // no more body will come
  bool gone = false;     // the request is over: nobody waits for its answer
  bool paused = false;   // the serving thread reads no more of the body until the worker asks
  bool delivered = false;
  ResponsePtr response;
  unsigned status = 0;

  void call() {
    if (auto waking = wakeup.lock()) waking->call(shared_from_this());
  }

  bool read(const std::function<bool(std::string_view)>& sink) override {
    std::unique_lock lock(mutex);
    bool asked = false;
    while (true) {
      if (!buffered.empty()) {
        std::string piece = std::exchange(buffered, {});
        bool waiting = paused;
        lock.unlock();
        if (waiting) call();
        if (!sink(piece)) return false;
        lock.lock();
        continue;
      }
      if (ended) return true;
      if (gone) return false;
      if (paused && !asked) {
        asked = true;
        lock.unlock();
        call();
        lock.lock();
        continue;
      }
      changed.wait(lock);
    }
  }

  void deliver(std::optional<HttpServer::Answer> answer) {
    if (!answer) return;
    unsigned code = static_cast<unsigned>(answer->status);
    ResponsePtr prepared = prepare(std::move(*answer));
    {
      std::lock_guard lock(mutex);
      if (gone) return;
      response = std::move(prepared);
      status = code;
      delivered = true;
    }
    call();
  }
};

struct Connection {
  MHD_Connection* handle;
  int fd;
  Clock::time_point headDeadline;
  bool awaitingHead = true;
  std::shared_ptr<Exchange> current;
};

struct EventStream {
  MHD_Connection* handle;
  HttpServer::State* server;
  std::uint64_t seen;
  Clock::time_point keepAliveAt;
  std::string pending;
  bool suspended = false;
};

}  // namespace

class HttpServer::State {
 public:
  State(int listening, int port) : listening_(listening), port_(port) {}

  ~State() {
    workers_->close();
    if (listening_ >= 0) ::close(listening_);
  }

  int port() const { return port_; }

  Status serve(Router router);

  void stop() {
    stopping_ = true;
    wakeup_->ring();
  }

  void publish(std::string text) {
    {
      std::lock_guard lock(eventsMutex_);
      events_.push_back({nextEvent_++, std::move(text)});
      if (events_.size() > kKeptEvents) events_.pop_front();
    }
    published_ = true;
    wakeup_->ring();
  }

  // libmicrohttpd's callbacks, all on the serving thread.
  static void onConnection(void* self, MHD_Connection* handle, void** context,
                           MHD_ConnectionNotificationCode change);
  static void* onTarget(void* self, const char* target, MHD_Connection* handle);
  static void onCompleted(void* self, MHD_Connection* handle, void** context,
                          MHD_RequestTerminationCode termination);
  static MHD_Result onRequest(void* self, MHD_Connection* handle, const char* url,
                              const char* method, const char* version, const char* data,
                              std::size_t* size, void** context);
  static ssize_t onEvents(void* stream, std::uint64_t position, char* buffer, std::size_t capacity);
  static void onEventsClosed(void* stream);

 private:
  bool handle(Exchange& exchange, const char* method, const char* data, std::size_t* size);
  bool start(const std::shared_ptr<Exchange>& exchange, const char* method);
  bool take(const std::shared_ptr<Exchange>& exchange, const char* data, std::size_t* size);
  bool complete(const std::shared_ptr<Exchange>& exchange);
  bool subscribe(Exchange& exchange);
  void dispatch(const std::shared_ptr<Exchange>& exchange);
  void suspend(const std::shared_ptr<Exchange>& exchange);
  void resume(Exchange& exchange);
  void attend(const std::shared_ptr<Exchange>& exchange);
  ssize_t fill(EventStream& stream, char* buffer, std::size_t capacity);

  int waitMilliseconds() const;
  void closeSlowHeads();
  void wakeStreams();
  void tearDown();
  std::uint64_t latestEvent();
  Connection* connectionOf(MHD_Connection* handle) const;

  int listening_;  // ours until libmicrohttpd takes it, and again once it stops listening
  const int port_;
  MHD_Daemon* daemon_ = nullptr;
  Router router_;
  std::shared_ptr<Wakeup> wakeup_ = std::make_shared<Wakeup>();
  std::shared_ptr<Workers> workers_ = std::make_shared<Workers>();
  std::atomic<bool> stopping_ = false;
  std::atomic<bool> published_ = false;

  // Only the serving thread touches these.
  bool tearingDown_ = false;
  bool resumed_ = false;
  std::size_t active_ = 0;  // requests whose head is in and whose answer is not out yet
  Clock::time_point nextHeadCheck_{};
  Clock::time_point nextStreamCheck_{};
  std::unordered_set<Connection*> connections_;
  std::unordered_map<Exchange*, std::shared_ptr<Exchange>> suspended_;
  std::unordered_set<EventStream*> streams_;

  std::mutex eventsMutex_;
  std::deque<std::pair<std::uint64_t, std::string>> events_;
  std::uint64_t nextEvent_ = 1;
};

Connection* HttpServer::State::connectionOf(MHD_Connection* handle) const {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(handle, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  return info != nullptr ? static_cast<Connection*>(info->socket_context) : nullptr;
}

void HttpServer::State::onConnection(void* self, MHD_Connection* handle, void** context,
                                     MHD_ConnectionNotificationCode change) {
  auto& state = *static_cast<State*>(self);
  if (change == MHD_CONNECTION_NOTIFY_STARTED) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(handle, MHD_CONNECTION_INFO_CONNECTION_FD);
    int fd = info != nullptr ? info->connect_fd : -1;
    // Headers and body may go out in separate writes: small answers must not wait for the peer's
    // delayed acknowledgement.
    int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    auto* connection =
        new Connection{.handle = handle, .fd = fd, .headDeadline = Clock::now() + kHeadTime};
    state.connections_.insert(connection);
    *context = connection;
    return;
  }
  auto* connection = static_cast<Connection*>(*context);
  if (connection == nullptr) return;
  state.connections_.erase(connection);
  delete connection;
  *context = nullptr;
}

void* HttpServer::State::onTarget(void* self, const char* target, MHD_Connection* handle) {
  auto& state = *static_cast<State*>(self);
  Connection* connection = state.connectionOf(handle);
  if (connection == nullptr) return nullptr;
  // The connection holds the request until it is completed.
  connection->current = std::make_shared<Exchange>();
  connection->current->handle = handle;
  connection->current->target = target;
  connection->current->wakeup = state.wakeup_;
  return connection->current.get();
}

void HttpServer::State::onCompleted(void* self, MHD_Connection* handle, void** context,
                                    MHD_RequestTerminationCode) {
  auto& state = *static_cast<State*>(self);
  Connection* connection = state.connectionOf(handle);
  if (auto* exchange = static_cast<Exchange*>(*context)) {
    exchange->finished = true;
    if (exchange->active) --state.active_;
    {
      std::lock_guard lock(exchange->mutex);
      exchange->gone = true;
    }
    exchange->changed.notify_all();
  }
  if (connection != nullptr) {
    connection->awaitingHead = true;
    connection->headDeadline = Clock::now() + kHeadTime;
    connection->current.reset();
  }
}

MHD_Result HttpServer::State::onRequest(void* self, MHD_Connection*, const char*,
                                        const char* method, const char*, const char* data,
                                        std::size_t* size, void** context) {
  auto* exchange = static_cast<Exchange*>(*context);
  if (exchange == nullptr) return MHD_NO;
  return static_cast<State*>(self)->handle(*exchange, method, data, size) ? MHD_YES : MHD_NO;
}

bool HttpServer::State::handle(Exchange& exchange, const char* method, const char* data,
                               std::size_t* size) {
  if (tearingDown_ || exchange.kind == Exchange::Kind::Closing) return false;
  auto shared = exchange.shared_from_this();
  if (!exchange.headSeen) return start(shared, method);
  if (*size != 0) {
    exchange.headAgain = false;
    return take(shared, data, size);
  }
  if (std::exchange(exchange.headAgain, false)) {
    exchange.inBody = true;
    return true;
  }
  return complete(shared);
}

bool HttpServer::State::start(const std::shared_ptr<Exchange>& exchange, const char* method) {
  exchange->headSeen = true;
  if (Connection* connection = connectionOf(exchange->handle)) connection->awaitingHead = false;
  // A stopping server takes nothing new: the connection closes.
  if (stopping_) return false;
  exchange->active = true;
  ++active_;
  exchange->head = readHead(exchange->handle, method, exchange->target);
  Route route = router_(exchange->head);

  if (auto* reply = std::get_if<Reply>(&route)) {
    exchange->kind = Exchange::Kind::Answered;
    unsigned status = static_cast<unsigned>(reply->answer.status);
    ResponsePtr response = prepare(std::move(reply->answer));
    return response && MHD_queue_response(exchange->handle, status, response.get()) == MHD_YES;
  }
  if (std::holds_alternative<Subscribe>(route)) {
    exchange->kind = Exchange::Kind::Events;
    return true;
  }
  if (auto* work = std::get_if<Work>(&route)) {
    exchange->kind = Exchange::Kind::Work;
    exchange->work = std::move(work->run);
    return true;
  }
  exchange->kind = Exchange::Kind::Receive;
  exchange->receive = std::move(std::get<Receive>(route).run);
  // A body is read only once the worker has looked at the head: it may refuse the request first,
  // without reading what it would drop.
  if (exchange->head.hasBody) {
    {
      std::lock_guard lock(exchange->mutex);
      exchange->paused = true;
    }
    suspend(exchange);
    exchange->headAgain = true;
    dispatch(exchange);
  }
  return true;
}

bool HttpServer::State::take(const std::shared_ptr<Exchange>& exchange, const char* data,
                             std::size_t* size) {
  if (exchange->kind == Exchange::Kind::Work) {
    exchange->body.append(data, *size);
    *size = 0;
    return true;
  }
  if (exchange->kind != Exchange::Kind::Receive) {
    *size = 0;
    return true;
  }
  exchange->inBody = true;
  std::unique_lock lock(exchange->mutex);
  if (exchange->delivered) {
    // Answered before the whole body came. libmicrohttpd sends an answer only before a body or
    // after it, and a sender that waits until its body is out would miss one sent with the
    // connection closing: the rest is read and dropped first. One of unknown length is not.
    if (exchange->head.request.header("Content-Length").empty()) return false;
    *size = 0;
    return true;
  }
  if (exchange->buffered.size() >= kBodyBuffer) {
    exchange->paused = true;
    lock.unlock();
    suspend(exchange);
    return true;
  }
  exchange->buffered.append(data, *size);
  *size = 0;
  exchange->changed.notify_all();
  return true;
}

bool HttpServer::State::complete(const std::shared_ptr<Exchange>& exchange) {
  // Answered once the whole request is in, so that the connection stays open after the answer.
  if (exchange->kind == Exchange::Kind::Events) return subscribe(*exchange);
  if (exchange->kind == Exchange::Kind::Work) {
    suspend(exchange);
    dispatch(exchange);
    return true;
  }
  if (exchange->kind != Exchange::Kind::Receive) return true;
  std::unique_lock lock(exchange->mutex);
  exchange->ended = true;
  exchange->changed.notify_all();
  if (exchange->delivered) {
    ResponsePtr response = std::move(exchange->response);
    unsigned status = exchange->status;
    lock.unlock();
    return response && MHD_queue_response(exchange->handle, status, response.get()) == MHD_YES;
  }
  lock.unlock();
  suspend(exchange);
  if (!exchange->dispatched) dispatch(exchange);
  return true;
}

void HttpServer::State::dispatch(const std::shared_ptr<Exchange>& exchange) {
  exchange->dispatched = true;
  std::function<std::optional<Answer>()> run;
  if (exchange->kind == Exchange::Kind::Work) {
    run = [exchange, work = std::move(exchange->work), body = std::move(exchange->body)]() mutable {
      return std::optional<Answer>(work(exchange->head, std::move(body)));
    };
  } else {
    run = [exchange, receive = std::move(exchange->receive)] {
      return receive(exchange->head, *exchange);
    };
  }
  workers_->post([exchange, run = std::move(run)] {
    // A fault in the host fails this answer, not the program.
    std::optional<Answer> answer;
    try {
      answer = run();
    } catch (const std::exception&) {
      answer = Answer::text(500, "Internal Server Error");
    }
    exchange->deliver(std::move(answer));
  });
}

void HttpServer::State::suspend(const std::shared_ptr<Exchange>& exchange) {
  MHD_suspend_connection(exchange->handle);
  exchange->suspended = true;
  suspended_.emplace(exchange.get(), exchange);
}

void HttpServer::State::resume(Exchange& exchange) {
  MHD_resume_connection(exchange.handle);
  exchange.suspended = false;
  suspended_.erase(&exchange);
  resumed_ = true;
}

void HttpServer::State::attend(const std::shared_ptr<Exchange>& exchange) {
  if (exchange->finished || !exchange->suspended) return;
  std::unique_lock lock(exchange->mutex);
  if (exchange->delivered && exchange->inBody && !exchange->ended) {
    // Answered half-way through the body: it goes out once the rest has been read.
    lock.unlock();
    resume(*exchange);
    return;
  }
  if (exchange->delivered) {
    ResponsePtr response = std::move(exchange->response);
    unsigned status = exchange->status;
    lock.unlock();
    if (!response || MHD_queue_response(exchange->handle, status, response.get()) != MHD_YES) {
      exchange->kind = Exchange::Kind::Closing;
    }
    resume(*exchange);
    return;
  }
  if (exchange->paused && !exchange->ended && exchange->buffered.size() < kBodyBuffer) {
    exchange->paused = false;
    lock.unlock();
    resume(*exchange);
  }
}

bool HttpServer::State::subscribe(Exchange& exchange) {
  auto* stream = new EventStream{.handle = exchange.handle,
                                 .server = this,
                                 .seen = latestEvent(),
                                 .keepAliveAt = Clock::now() + kKeepAliveEvery};
  MHD_Response* response =
      MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, &onEvents, stream, &onEventsClosed);
  if (response == nullptr) {
    delete stream;
    return false;
  }
  streams_.insert(stream);
  MHD_add_response_header(response, "Content-Type", "text/event-stream");
  MHD_add_response_header(response, "Cache-Control", "no-store");
  bool queued = MHD_queue_response(exchange.handle, 200, response) == MHD_YES;
  MHD_destroy_response(response);
  return queued;
}

ssize_t HttpServer::State::onEvents(void* stream, std::uint64_t, char* buffer,
                                    std::size_t capacity) {
  auto& events = *static_cast<EventStream*>(stream);
  return events.server->fill(events, buffer, capacity);
}

void HttpServer::State::onEventsClosed(void* stream) {
  auto* events = static_cast<EventStream*>(stream);
  events->server->streams_.erase(events);
  delete events;
}

ssize_t HttpServer::State::fill(EventStream& stream, char* buffer, std::size_t capacity) {
  if (stopping_) return MHD_CONTENT_READER_END_OF_STREAM;
  if (stream.pending.empty()) {
    std::lock_guard lock(eventsMutex_);
    for (const auto& [sequence, text] : events_) {
      if (sequence <= stream.seen) continue;
      stream.pending += text;
      stream.seen = sequence;
    }
  }
  auto now = Clock::now();
  if (stream.pending.empty() && now >= stream.keepAliveAt) stream.pending = kKeepAlive;
  if (stream.pending.empty()) {
    // Nothing to send: the connection rests until an event or the next keep-alive.
    MHD_suspend_connection(stream.handle);
    stream.suspended = true;
    return 0;
  }
  std::size_t count = std::min(capacity, stream.pending.size());
  std::memcpy(buffer, stream.pending.data(), count);
  stream.pending.erase(0, count);
  stream.keepAliveAt = now + kKeepAliveEvery;
  return static_cast<ssize_t>(count);
}

std::uint64_t HttpServer::State::latestEvent() {
  std::lock_guard lock(eventsMutex_);
  return nextEvent_ - 1;
}

void HttpServer::State::wakeStreams() {
  auto now = Clock::now();
  bool published = published_.exchange(false);
  if (!published && !stopping_ && now < nextStreamCheck_) return;
  nextStreamCheck_ = now + 1s;
  std::uint64_t latest = latestEvent();
  for (EventStream* stream : streams_) {
    if (!stream->suspended) continue;
    if (stopping_ || latest > stream->seen || now >= stream->keepAliveAt) {
      MHD_resume_connection(stream->handle);
      stream->suspended = false;
      resumed_ = true;
    }
  }
}

void HttpServer::State::closeSlowHeads() {
  auto now = Clock::now();
  if (now < nextHeadCheck_) return;
  nextHeadCheck_ = now + kHeadCheckEvery;
  for (Connection* connection : connections_) {
    if (!connection->awaitingHead || connection->headDeadline > now) continue;
    // libmicrohttpd sees the connection end and closes it in its next round, on this thread, so
    // the descriptor cannot have been reused meanwhile.
    ::shutdown(connection->fd, SHUT_RDWR);
    connection->awaitingHead = false;
  }
}

int HttpServer::State::waitMilliseconds() const {
  if (resumed_) return 0;
  long long wait = 1000;
  MHD_UNSIGNED_LONG_LONG timeout = 0;
  if (MHD_get_timeout(daemon_, &timeout) == MHD_YES) {
    wait = std::min<long long>(wait, static_cast<long long>(timeout));
  }
  if (!connections_.empty()) {
    auto untilCheck =
        std::chrono::duration_cast<std::chrono::milliseconds>(nextHeadCheck_ - Clock::now());
    wait = std::min<long long>(wait, std::max<long long>(untilCheck.count(), 0));
  }
  if (stopping_) wait = std::min<long long>(wait, 20);
  return static_cast<int>(wait);
}

Status HttpServer::State::serve(Router router) {
  router_ = std::move(router);
  if (!wakeup_->valid()) return fail(std::string("eventfd: ") + std::strerror(errno));
  // sendfile can raise SIGPIPE on a connection the peer closed; blocked on this thread, it only
  // fails the write.
  sigset_t pipeSignal, previous;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);

  daemon_ = MHD_start_daemon(
      MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME, 0, nullptr, nullptr, &State::onRequest, this,
      MHD_OPTION_LISTEN_SOCKET, static_cast<MHD_socket>(listening_), MHD_OPTION_CONNECTION_TIMEOUT,
      kIdleSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory,
      MHD_OPTION_NOTIFY_CONNECTION, &State::onConnection, this, MHD_OPTION_NOTIFY_COMPLETED,
      &State::onCompleted, this, MHD_OPTION_URI_LOG_CALLBACK, &State::onTarget, this,
      MHD_OPTION_SIGPIPE_HANDLED_BY_APP, static_cast<int>(1), MHD_OPTION_END);
  if (daemon_ == nullptr) {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return fail("the browser-mode server could not start");
  }
  listening_ = -1;
  const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_EPOLL_FD);
  const int ready = info->epoll_fd;

  Clock::time_point giveUpAt{};
  while (true) {
    pollfd watched[2] = {{.fd = ready, .events = POLLIN, .revents = 0},
                         {.fd = wakeup_->fd(), .events = POLLIN, .revents = 0}};
    ::poll(watched, 2, waitMilliseconds());
    resumed_ = false;
    std::vector<std::shared_ptr<Exchange>> called;
    if (watched[1].revents != 0) called = wakeup_->take();
    MHD_run(daemon_);
    for (const auto& exchange : called) attend(exchange);
    closeSlowHeads();
    wakeStreams();
    if (!stopping_) continue;
    if (giveUpAt == Clock::time_point{}) {
      giveUpAt = Clock::now() + kStopGrace;
      // New connections are refused from now on.
      MHD_socket listening = MHD_quiesce_daemon(daemon_);
      if (listening != MHD_INVALID_SOCKET) ::close(listening);
    }
    if (active_ == 0 || Clock::now() >= giveUpAt) break;
  }
  tearDown();

  // A SIGPIPE held back meanwhile is dropped before the signal is let through again.
  timespec now{};
  while (sigtimedwait(&pipeSignal, nullptr, &now) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return {};
}

void HttpServer::State::tearDown() {
  tearingDown_ = true;
  // libmicrohttpd must not be stopped with a connection suspended, and a resumed one leaves that
  // state only in its next round. Resumed now, every request left closes at once.
  for (const auto& [raw, exchange] : std::exchange(suspended_, {})) {
    MHD_resume_connection(exchange->handle);
    exchange->suspended = false;
  }
  for (EventStream* stream : streams_) {
    if (!stream->suspended) continue;
    MHD_resume_connection(stream->handle);
    stream->suspended = false;
  }
  for (int round = 0; round < 3; ++round) MHD_run(daemon_);
  MHD_stop_daemon(daemon_);
  daemon_ = nullptr;
}

Result<std::unique_ptr<HttpServer>> HttpServer::listen(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail(std::string("socket: ") + std::strerror(errno));
  // SO_REUSEADDR allows a restart over the old run's closing connections. SO_REUSEPORT would let a
  // second program listen on the same port and take half of the first one's requests.
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, SOMAXCONN) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    int failure = errno;
    ::close(fd);
    return fail(std::strerror(failure));
  }
  return std::unique_ptr<HttpServer>(
      new HttpServer(std::make_unique<State>(fd, ntohs(address.sin_port))));
}

HttpServer::HttpServer(std::unique_ptr<State> state) : state_(std::move(state)) {}
HttpServer::~HttpServer() = default;

int HttpServer::port() const { return state_->port(); }
Status HttpServer::serve(Router router) { return state_->serve(std::move(router)); }
void HttpServer::stop() { state_->stop(); }
void HttpServer::publish(std::string text) { state_->publish(std::move(text)); }

}  // namespace vellora::shell
