/*
 * Builds the client, loads and saves its state file, and carries every request to the service.
 * `Initialize` reads the disk state and starts a background thread for the one-time first-contact
 * notice. `exchange` turns a path, body and token into an HTTP request under "/v1", and
 * `liveAnswer` reads the service's envelope. Session snapshots (`authContext`, `sessionMatches`)
 * let operations work outside `mu` and check afterwards that the session they used still stands.
 */
#include "translation/client.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "common/atomic_write.h"
#include "common/base64.h"
#include "common/files.h"
#include "common/text.h"

namespace vellora::translation {
namespace {

// The base URL the environment names, else the built-in one.
std::string configuredEndpoint(const std::string& fallback) {
  const char* value = std::getenv("VELLORA_TRANSLATION_URL");
  // A value of only white space counts as unset.
  std::string trimmed = trimSpace(value == nullptr ? "" : value);
  return trimmed.empty() ? fallback : trimmed;
}

bool missing(const std::string& path) {
  struct stat info {};
  // Only a file that does not exist counts as missing; any other stat failure lets `Initialize`
  // call the state damaged.
  return ::stat(path.c_str(), &info) != 0 && errno == ENOENT;
}

}  // namespace

std::unique_ptr<Client> Client::New(std::string root, library::Library& library,
                                    const vault::Vault& vault, OpenExternal openExternal,
                                    std::string currentVersion, ClientOptions options) {
  // The constructor is private, so `std::make_unique` cannot reach it.
  return std::unique_ptr<Client>(new Client(std::move(root), library, vault,
                                            std::move(openExternal), std::move(currentVersion),
                                            std::move(options)));
}

Client::Client(std::string dataRoot, library::Library& books, const vault::Vault& protector,
               OpenExternal opener, std::string version, ClientOptions settings)
    : root(std::move(dataRoot)),
      file(joinPath(root, kStateFileName)),
      library(books),
      vault(protector),
      openExternal(std::move(opener)),
      currentVersion(version.empty() ? std::string(kDefaultVersion) : std::move(version)),
      options(std::move(settings)),
      httpClient(options.maxAnswerBytes) {
  // Set here so the base URL is usable before `Initialize`, which reads the environment again.
  state.endpoint = configuredEndpoint(options.defaultEndpoint);
}

Client::~Client() {
  // Explicit, although the thread is the last member: the stop must reach a request in flight
  // before anything else of the client is torn down.
  helloThread.request_stop();
  if (helloThread.joinable()) helloThread.join();
}

Status Client::Initialize() {
  {
    std::lock_guard lock(mu);
    std::string endpoint = configuredEndpoint(options.defaultEndpoint);
    clientDiskState loaded;
    // No file means a fresh state; a file that exists but cannot be read, parsed or decoded fails,
    // and the state is left as it was.
    if (auto text = readFile(file, kMaxStateFileBytes)) {
      auto parsed = json::parse(*text);
      if (!parsed) return fail(std::string(kDamagedState));
      json::Decoder decoder;
      decode(decoder, *parsed, loaded);
      if (!decoder.ok()) return fail(std::string(kDamagedState));
    } else if (!missing(file)) {
      return fail(std::string(kDamagedState));
    }
    state = std::move(loaded);
    // The stored base URL is only a note: the environment decides at every start.
    state.endpoint = std::move(endpoint);
  }
  // Started after the lock is released; `helloOnce` takes `mu` itself.
  helloThread = std::jthread([this](std::stop_token stop) { helloOnce(std::move(stop)); });
  return {};
}

void Client::Stop() {
  // Ends requests in flight first; `workerMu` is held because a new worker may be replacing the
  // thread object.
  httpClient.stop();
  std::lock_guard lock(workerMu);
  uploadThread.request_stop();
}

Status Client::saveLocked() {
  std::string text = json::encode(state, 2);
  if (auto made = makeDirectories(root); !made) return made;
  // Mode 0600, because the file holds the encrypted session token.
  return WriteAtomic(file, text, 0600);
}

void Client::helloOnce(std::stop_token stop) {
  std::string endpoint;
  {
    std::lock_guard lock(mu);
    // `helloSent` is stored on disk and `helloAttempted` lasts this run, so a failure is not
    // retried until the program starts again.
    if (state.helloSent || helloAttempted) return;
    helloAttempted = true;
    endpoint = state.endpoint;
  }
  // The thread's stop token lets the destructor cut this request short.
  auto sent = requestJSON(endpoint, "/hello", std::string(R"({"hello":true})"), "",
                          options.requestTimeout, std::move(stop));
  // A failed notice waits for the next run of the program.
  if (!sent) return;
  std::lock_guard lock(mu);
  state.helloSent = true;
  (void)saveLocked();
}

Result<std::string> liveAnswer(HttpAnswer answer) {
  // The envelope every answer may carry; a body that is no such object carries none.
  std::string error;
  std::string mode;
  if (!answer.body.empty()) {
    // A body that is not a JSON object leaves both fields empty, so a 2xx answer with any such
    // body is passed through as it is.
    if (auto parsed = json::parse(answer.body); parsed && parsed->is_object()) {
      if (auto found = parsed->find("error"); found != parsed->end() && found->is_string()) {
        error = found->get<std::string>();
      }
      if (auto found = parsed->find("mode"); found != parsed->end() && found->is_string()) {
        mode = found->get<std::string>();
      }
    }
  }
  if (answer.status >= 200 && answer.status <= 299) {
    // For example, a 200 answer with `{"mode":"sandbox"}` is refused, while one with no "mode"
    // succeeds.
    if (!mode.empty() && mode != "live") return fail(std::string(kIncompatibleService));
    return std::move(answer.body);
  }
  // Without an "error" string, the message is a fixed text with the status number appended, for
  // example 502.
  if (error.empty()) error = "服务错误 " + std::to_string(answer.status);
  return std::unexpected(Error{std::move(error), answer.status});
}

Result<std::string> Client::exchange(const std::string& endpoint, std::string_view path,
                                     const std::optional<std::string>& body,
                                     const std::string& token, std::chrono::milliseconds timeout,
                                     std::stop_token stop) const {
  HttpRequest request{
      .url = endpoint + "/v1" + std::string(path),
      .body = body,
      .deadline = timeout > std::chrono::milliseconds::zero() ? timeout : options.requestTimeout,
      .stop = std::move(stop),
  };
  request.headers.emplace_back("Accept", "application/json");
  if (body) request.headers.emplace_back("Content-Type", "application/json");
  // An empty token sends no Authorization header.
  if (!token.empty()) request.headers.emplace_back("Authorization", "Bearer " + token);

  auto answer = httpClient.send(request);
  if (!answer) {
    // Cut short because the program is ending: no fault of the network or the service.
    if (httpClient.stopped()) return std::unexpected(answer.error());
    // Every other transport failure becomes one connection message, and its own error is dropped.
    return fail(std::string(kCannotConnect));
  }

  return liveAnswer(std::move(*answer));
}

Result<std::string> Client::tokenLocked() const {
  // Reverses `Login`'s storage: base64 first, then the vault; both failures give the same message.
  if (!state.session) return fail(std::string(kSignInFirst));
  auto cipher = decodeBase64(state.session->secret);
  if (!cipher) return fail(std::string(kUnreadableToken));
  auto token = vault.DecryptString(*cipher);
  if (!token) return fail(std::string(kUnreadableToken));
  return token;
}

Result<Client::AuthContext> Client::authContext() const {
  std::lock_guard lock(mu);
  AuthContext context{.endpoint = state.endpoint};
  // Signed out: only the endpoint is filled and `signedIn` stays false.
  if (!state.session) return context;
  auto token = tokenLocked();
  if (!token) return std::unexpected(token.error());
  context.user = state.session->user;
  context.token = std::move(*token);
  context.signedIn = true;
  return context;
}

bool Client::sessionMatches(const std::string& user, const std::string& endpoint) const {
  std::lock_guard lock(mu);
  // Operations call this after their request to make sure the answer still belongs to the account
  // and base URL they used.
  return state.session && state.session->user == user && state.endpoint == endpoint;
}

}  // namespace vellora::translation
