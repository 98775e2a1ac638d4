#pragma once

#include <string>

namespace vellora::app {

// The user configuration folder: XDG_CONFIG_HOME when it is absolute, else ~/.config, else
// ".config" below the working directory.
std::string userConfigDir();
// Test mode: "VELLORA_TEST" holds any non-empty text ("0" included).
bool testMode();
// The data root: "VELLORA_DATA_DIR" (trimmed) when set, else "library" in the program's folder of
// the user configuration folder.
std::string resolveUserDataDir();
// The log directory. Only in test mode does "VELLORA_DATA_DIR" move the log, so that tests keep
// their logs beside their data.
std::string resolveLogDir();

// Whether a folder holds an issue catalog: entries named "issues" and "images" (of any kind).
bool hasCatalog(const std::string& folder);
// The issue catalog directory for an executable in `executableDir`: "VELLORA_CATALOG_DIR" when
// set, else the first of the usual places around the program that holds one; "" for none.
std::string findCatalogDir(const std::string& executableDir);
// The folder of the running executable ("." when it cannot be found).
std::string executableDir();

}  // namespace vellora::app
