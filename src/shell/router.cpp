/*
 * Routes one page request: calls under the IPC prefix go to the bridge and come back as JSON
 * envelopes, then an embedded front-end file answers its path, and anything else falls to the
 * bridge's content server. Every JSON answer built here is marked no-store.
 */
#include "shell/router.h"

#include "common/json.h"
#include "shell/embedded_files.h"

namespace vellora::shell {
namespace {

// Wraps already-encoded JSON text; the caller must pass valid JSON, as nothing here checks or
// escapes it.
assets::HttpResponse json(int status, std::string text) {
  assets::HttpResponse response{
      .status = status, .headers = {}, .body = assets::ResponseBody(std::move(text))};
  response.setHeader("Content-Type", "application/json");
  response.setHeader("Cache-Control", "no-store");
  return response;
}

assets::HttpResponse answerCall(const Bridge& bridge, std::string_view method,
                                std::string_view body) {
  CallOutcome outcome = bridge.call(method, body);
  // The resolved text is spliced in unescaped as the value of "result", so it must itself be JSON:
  // a text of `[1]` gives `{"result":[1]}`.
  if (outcome.kind == CallOutcome::Kind::Resolved)
    return json(200, "{\"result\":" + outcome.text + "}");
  bool unknown = outcome.kind == CallOutcome::Kind::UnknownMethod;
  // Unlike the result, the error goes through the writer, so a message with quotes stays valid
  // JSON.
  json::Writer answer;
  answer.beginObject();
  answer.field("error", unknown ? "no such method: " + std::string(method) : outcome.text);
  answer.endObject();
  return json(unknown ? 404 : 400, answer.take());
}

}  // namespace

assets::HttpResponse answerRequest(const Bridge& bridge, const assets::HttpRequest& request,
                                   std::string_view body) {
  std::string_view path = request.path;
  if (request.method == "POST" && path.starts_with(kCallPrefix)) {
    // The method is the rest of the path: "/__vellora/ipc/Open" calls "Open".
    return answerCall(bridge, path.substr(kCallPrefix.size()), body);
  }
  // Checked for every method, so a GET or a POST outside the prefix still gets an embedded file
  // for its path.
  if (const EmbeddedFile* file = findEmbeddedFile(path)) return serveEmbeddedFile(*file);
  return bridge.content(request);
}

}  // namespace vellora::shell
