#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "assets/http.h"
#include "shell/shell.h"

namespace vellora::shell {

// How a bound call ended.
struct CallOutcome {
  enum class Kind { Resolved, Rejected, UnknownMethod };
  Kind kind;
  std::string text;  // the result as JSON, or the rejection's text
};

// What every shell is given to run the program: the bound calls, the content server for requests
// that no embedded file answers, and the host's hooks.
struct Bridge {
  std::function<CallOutcome(std::string_view method, std::string_view argumentsJson)> call;
  std::function<assets::HttpResponse(const assets::HttpRequest&)> content;
  std::function<void(Shell&)> startup;
  std::function<void()> secondInstance;
  // Called once when the shell begins to stop (a signal, quit, the window closed), before it waits
  // for requests in flight: the host cuts short whatever would keep them waiting.
  std::function<void()> stopping;
};

}  // namespace vellora::shell
