#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"

namespace vellora::translation {

// The largest answer body read from the service. Account and order answers are a few kilobytes and
// a whole translation result a few megabytes; anything beyond this is a broken or hostile peer,
// refused like a dropped connection instead of filling memory.
inline constexpr std::size_t kMaxAnswerBytes = std::size_t{64} << 20;

// Why a request ended without an answer when the program is ending: no failure of the service or
// of the network, and nothing anyone needs to act on.
inline constexpr std::string_view kStopping = "程序正在退出。";

// A request body read piece by piece while it is sent, for bodies too large to hold in memory:
// `size` bytes in all, announced as the body's length.
struct HttpBodySource {
  std::uint64_t size = 0;
  // Fills `buffer` with up to `capacity` of the next bytes and tells how many; 0 only once all
  // `size` bytes were given. A failure abandons the request with that failure.
  std::function<Result<std::size_t>(char* buffer, std::size_t capacity)> read;
};

struct HttpRequest {
  std::string url;
  // POST with this body when present, GET otherwise.
  std::optional<std::string> body;
  // POST with the body read from here instead, when present.
  std::optional<HttpBodySource> bodySource;
  std::vector<std::pair<std::string, std::string>> headers;
  // Covers connecting, sending and reading the whole answer.
  std::chrono::milliseconds deadline{30'000};
  // Abandons the request at once when a stop is asked for (the client's own threads at shutdown).
  std::stop_token stop;
};

struct HttpAnswer {
  int status = 0;
  std::string body;
};

// The program's one HTTP client (libcurl): http and https only, certificates verified, redirects
// refused, each request bounded by its own deadline and its answer by a size cap. Any failure to
// get a whole answer (no connection, deadline, redirect, body over the cap, connection cut midway)
// is an error; an answer is only ever whole. Safe to use from several threads at once.
class HttpClient {
 public:
  explicit HttpClient(std::size_t answerCap = kMaxAnswerBytes);

  Result<HttpAnswer> send(const HttpRequest& request) const;

  // Ends every request in flight at once and refuses every later one, each with `kStopping`: the
  // program is ending, and nothing may keep it waiting on the network. Any thread may call it.
  void stop();
  bool stopped() const { return stopping.stop_requested(); }

 private:
  std::size_t maxAnswerBytes;
  std::stop_source stopping;
};

}  // namespace vellora::translation
