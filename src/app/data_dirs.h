#pragma once

#include <string>

namespace vellora::app {

// Test mode: "VELLORA_TEST" holds any non-empty text ("0" included).
bool testMode();
// The data root: "VELLORA_DATA_DIR" (trimmed) when set, else "library" in the program's folder of
// the user configuration folder.
std::string resolveUserDataDir();
// The log directory. Only in test mode does "VELLORA_DATA_DIR" move the log, so that tests keep
// their logs beside their data.
std::string resolveLogDir();

}  // namespace vellora::app
