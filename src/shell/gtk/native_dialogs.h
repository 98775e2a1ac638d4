#pragma once

#include <memory>

#include "shell/dialogs.h"

namespace vellora::shell {

// Native dialogs on a GTK thread of their own; null when there is no display to show them on.
std::unique_ptr<NativeDialogs> startNativeDialogs();

}  // namespace vellora::shell
