#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "assets/http.h"
#include "common/error.h"

namespace vellora::shell {

// A request's head, handed over once all of its headers are in.
struct RequestHead {
  assets::HttpRequest request;  // the method, the percent-decoded path and the headers
  std::string query;            // the query string as sent, without its "?"
  bool hasBody = false;         // a length above zero or a chunked body was announced

  // A query parameter's decoded value; "" when there is none.
  std::string parameter(std::string_view name) const;
};

// A request body read on a worker thread while it arrives.
class BodyReader {
 public:
  virtual ~BodyReader() = default;
  // Hands the body to `sink` piece by piece: true once all of it was taken, false when `sink`
  // refused a piece or the sender went away.
  virtual bool read(const std::function<bool(std::string_view)>& sink) = 0;
};

// Browser mode's HTTP server on 127.0.0.1. One thread reads and writes every connection (GNU
// libmicrohttpd, driven by epoll), so a connection holds no thread while its request arrives, while
// it idles or while its event stream waits: only the work of an answer runs on a worker. A request
// whose head is not complete within a time limit loses its connection.
class HttpServer {
 public:
  using Answer = assets::HttpResponse;
  // What becomes of a request once its head is in; chosen on the server's thread, without waiting.
  struct Reply {  // answered at once; a body not read yet goes with the connection
    Answer answer;
  };
  struct Work {  // on a worker, once the whole body is in
    std::function<Answer(const RequestHead&, std::string body)> run;
  };
  struct Receive {  // on a worker at once, the body read as it arrives; nothing: the sender left
    std::function<std::optional<Answer>(const RequestHead&, BodyReader&)> run;
  };
  struct Subscribe {};  // an event stream: every text published from now on
  using Route = std::variant<Reply, Work, Receive, Subscribe>;
  using Router = std::function<Route(const RequestHead&)>;

  // Listens on 127.0.0.1:`port`; 0 takes any free port.
  static Result<std::unique_ptr<HttpServer>> listen(int port);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int port() const;

  // Serves on the calling thread until `stop`. Then it waits a moment for the work in flight and
  // returns: what is still running after that finishes on its own, its answer dropped.
  Status serve(Router router);
  // From any thread, even before `serve`.
  void stop();
  // Sends `text` to every open event stream; any thread.
  void publish(std::string text);

  class State;

 private:
  explicit HttpServer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace vellora::shell
