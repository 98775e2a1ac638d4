#pragma once

#include <string_view>

#include "assets/http.h"
#include "shell/bridge.h"

namespace vellora::shell {

inline constexpr std::string_view kCallPrefix = "/__vellora/ipc/";

// The answer to one request of the page, the same in every shell: a bound call for
// POST /__vellora/ipc/<Method> (200 {"result": R}, 400 {"error": text}, 404 for an unknown
// method), an embedded front-end file where one answers the path, else the content server.
// Access checks are the shell's, before this.
assets::HttpResponse answerRequest(const Bridge& bridge, const assets::HttpRequest& request,
                                   std::string_view body);

}  // namespace vellora::shell
