#pragma once

#include <string>

#include "common/error.h"

namespace vellora::platform {

// Opens a URL (a web page, "mailto:", a folder's file:// URI) with the user's default program,
// without waiting for it.
Status launchUri(const std::string& uri);

// The file:// URI of an absolute path, escaped as the desktop's programs expect it.
Result<std::string> fileUri(const std::string& absolutePath);

}  // namespace vellora::platform
