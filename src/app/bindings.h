#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "common/error.h"
#include "common/json.h"
#include "shell/bridge.h"

namespace vellora::app {

// A bound method: decodes its JSON arguments (an array, in the declared order), calls the method
// on `App` and gives back its result as JSON text, or the rejection with the error's text.
struct BoundMethod {
  std::string_view name;
  std::function<Result<std::string>(App&, const json::Value& arguments)> call;
};

// The bound method of that name, or null.
const BoundMethod* findBoundMethod(std::string_view name);

// The largest arguments a call may carry, well above any real call (a cover of 4 MB, a thousand
// dropped paths).
inline constexpr std::size_t kMaxArgumentBytes = 32u << 20;

// A call as the shells receive it: the method's name and its arguments as JSON text. Arguments
// that are too large or nested too deeply are refused before anything reads them.
shell::CallOutcome callBoundMethod(App& app, std::string_view name, std::string_view argumentsJson);

}  // namespace vellora::app
