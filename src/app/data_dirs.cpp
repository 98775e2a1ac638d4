/*
 * Works out where the program keeps its data and its logs, using only environment variables.
 * VELLORA_DATA_DIR overrides the data root; otherwise data and logs both sit in a program folder
 * under the user configuration folder, which comes from XDG_CONFIG_HOME or HOME. Each call reads
 * the environment again, so nothing is cached between calls.
 */
#include "app/data_dirs.h"

#include <cstdlib>
#include <string_view>

#include "common/text.h"
#include "library/files.h"

namespace vellora::app {
namespace {

constexpr std::string_view kProgramFolder = "vellora-local-reader";

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// The value is trimmed, so one made only of spaces counts as unset and the default locations are
// used.
std::string dataDirOverride() { return trimSpace(environment("VELLORA_DATA_DIR")); }

// XDG_CONFIG_HOME when it is absolute, else ~/.config, else ".config" below the working directory.
std::string userConfigDir() {
  std::string xdg = environment("XDG_CONFIG_HOME");
  if (library::isAbsolute(xdg)) return xdg;
  std::string home = environment("HOME");
  if (!home.empty()) return library::joinPath(home, ".config");
  return ".config";
}

std::string programDir() { return library::joinPath(userConfigDir(), kProgramFolder); }

}  // namespace

bool testMode() { return !environment("VELLORA_TEST").empty(); }

std::string resolveUserDataDir() {
  std::string configured = dataDirOverride();
  if (!configured.empty()) return configured;
  return library::joinPath(programDir(), "library");
}

std::string resolveLogDir() {
  std::string configured = dataDirOverride();
  if (testMode() && !configured.empty()) {
    return library::joinPath(library::joinPath(configured, "electron-profile"), "logs");
  }
  return library::joinPath(programDir(), "logs");
}

}  // namespace vellora::app
