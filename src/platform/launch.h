#pragma once

#include <string>

#include "common/error.h"

namespace vellora::platform {

// Opens a URL (a web page, "mailto:", a folder's file:// URI) with the user's default program,
// without waiting for it.
Status launchUri(const std::string& uri);

}  // namespace vellora::platform
