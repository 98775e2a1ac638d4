#include "translation/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string_view>

namespace vellora::translation {
namespace {

void initialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  std::string body;
  std::size_t cap = 0;
  bool overCap = false;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::size_t bytes = size * count;
  if (bytes > transfer->cap - transfer->body.size()) {
    transfer->overCap = true;
    return 0;  // anything short of `bytes` makes curl abort the transfer
  }
  transfer->body.append(data, bytes);
  return bytes;
}

// A streamed request body and the failure that cut it short, if any.
struct Upload {
  const HttpBodySource* source = nullptr;
  std::optional<Error> failure;
};

std::size_t supply(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* upload = static_cast<Upload*>(user);
  auto read = upload->source->read(buffer, size * count);
  if (read) return *read;
  upload->failure = read.error();
  return CURL_READFUNC_ABORT;
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// Runs a transfer to its end, or until either stop is asked for, which wakes the wait for the
// network at once (curl looks at a progress callback only about once a second while it waits). The
// transfer's own result, or `kStopping`.
Result<CURLcode> perform(CURL* easy, std::stop_token requestStop, std::stop_token clientStop) {
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!multi) return fail("cannot create an HTTP request");
  if (CURLMcode added = curl_multi_add_handle(multi.get(), easy); added != CURLM_OK) {
    return fail(curl_multi_strerror(added));
  }
  struct Detach {
    CURLM* multi;
    CURL* easy;
    ~Detach() { curl_multi_remove_handle(multi, easy); }
  } detach{multi.get(), easy};
  auto wake = [multi = multi.get()] { curl_multi_wakeup(multi); };
  std::stop_callback wakeOnRequestStop(requestStop, wake);
  std::stop_callback wakeOnClientStop(clientStop, wake);

  for (;;) {
    if (requestStop.stop_requested() || clientStop.stop_requested()) {
      return fail(std::string(kStopping));
    }
    int running = 0;
    CURLMcode step = curl_multi_perform(multi.get(), &running);
    if (step == CURLM_OK && running == 0) break;
    // Waits for the sockets, curl's own timers (the deadline among them) or a wake-up.
    if (step == CURLM_OK) step = curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
    if (step != CURLM_OK) return fail(curl_multi_strerror(step));
  }
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
    if (message->msg == CURLMSG_DONE) return message->data.result;
  }
  return fail("the HTTP request ended without a result");
}

}  // namespace

HttpClient::HttpClient(std::size_t answerCap) : maxAnswerBytes(answerCap) { initialiseCurlOnce(); }

void HttpClient::stop() { stopping.request_stop(); }

Result<HttpAnswer> HttpClient::send(const HttpRequest& request) const {
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return fail("cannot create an HTTP request");

  std::unique_ptr<curl_slist, ListDeleter> headers;
  auto addHeader = [&](const std::string& line) {
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (grown == nullptr) return false;
    (void)headers.release();
    headers.reset(grown);
    return true;
  };
  for (const auto& [name, value] : request.headers) {
    // A line break would start a header of its own.
    if ((name + value).find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      return fail("invalid header field value for \"" + name + "\"");
    }
    if (!addHeader(name + ": " + value)) return fail("cannot create an HTTP request");
  }
  // Large uploads go out at once instead of waiting for a "100 Continue" first.
  if (!addHeader("Expect:")) return fail("cannot create an HTTP request");

  Transfer transfer{.cap = maxAnswerBytes};
  char errorText[CURL_ERROR_SIZE] = {};
  // Zero would mean "no limit" to curl.
  long deadline =
      static_cast<long>(std::max<std::chrono::milliseconds::rep>(request.deadline.count(), 1));

  CURL* handle = easy.get();
  CURLcode set = CURLE_OK;
  auto option = [&](CURLoption name, auto value) {
    if (set == CURLE_OK) set = curl_easy_setopt(handle, name, value);
  };
  option(CURLOPT_URL, request.url.c_str());
  option(CURLOPT_PROTOCOLS_STR, "http,https");
  option(CURLOPT_FOLLOWLOCATION, 0L);
  option(CURLOPT_SSL_VERIFYPEER, 1L);
  option(CURLOPT_SSL_VERIFYHOST, 2L);
  option(CURLOPT_NOSIGNAL, 1L);
  option(CURLOPT_TIMEOUT_MS, deadline);
  option(CURLOPT_ACCEPT_ENCODING, "");
  option(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxAnswerBytes));
  option(CURLOPT_HTTPHEADER, headers.get());
  option(CURLOPT_WRITEFUNCTION, &collect);
  option(CURLOPT_WRITEDATA, &transfer);
  option(CURLOPT_ERRORBUFFER, errorText);
  Upload upload{.source = request.bodySource ? &*request.bodySource : nullptr};
  if (request.bodySource) {
    option(CURLOPT_POST, 1L);
    option(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.bodySource->size));
    option(CURLOPT_READFUNCTION, &supply);
    option(CURLOPT_READDATA, &upload);
    // Fewer, larger writes to the socket for bodies of hundreds of megabytes.
    option(CURLOPT_UPLOAD_BUFFERSIZE, 1L << 20);
  } else if (request.body) {
    option(CURLOPT_POST, 1L);
    option(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    option(CURLOPT_POSTFIELDS, request.body->data());
  } else {
    option(CURLOPT_HTTPGET, 1L);
  }
  if (set != CURLE_OK)
    return fail(std::string("cannot build the request: ") + curl_easy_strerror(set));

  auto result = perform(handle, request.stop, stopping.get_token());
  if (!result) return std::unexpected(result.error());
  CURLcode performed = *result;
  if (upload.failure) return std::unexpected(*upload.failure);
  if (transfer.overCap || performed == CURLE_FILESIZE_EXCEEDED) {
    return fail("answer larger than " + std::to_string(maxAnswerBytes) + " bytes");
  }
  if (performed != CURLE_OK) {
    return fail(errorText[0] != '\0' ? std::string(errorText) : curl_easy_strerror(performed));
  }
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 300 && status < 400) return fail("redirect disallowed");
  return HttpAnswer{.status = static_cast<int>(status), .body = std::move(transfer.body)};
}

}  // namespace vellora::translation
