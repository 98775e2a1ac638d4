/*
 * Finds the folders the program works with: the data root and log directory, the user
 * configuration folder, the running executable's folder, and an issue catalog folder.
 * findCatalogDir checks an explicit VELLORA_CATALOG_DIR, or else a fixed list of places relative
 * to the executable folder it is given, with hasCatalog. Environment variables are read again on
 * every call.
 */
#include "app/locations.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "common/files.h"
#include "common/text.h"

namespace vellora::app {
namespace {

constexpr std::string_view kProgramFolder = "vellora-local-reader";

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::string dataDirOverride() { return trimSpace(environment("VELLORA_DATA_DIR")); }

std::string programDir() { return joinPath(userConfigDir(), kProgramFolder); }

}  // namespace

std::string userConfigDir() {
  std::string xdg = environment("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME such as "cfg" is ignored, and HOME is tried instead.
  if (isAbsolute(xdg)) return xdg;
  std::string home = environment("HOME");
  if (!home.empty()) return joinPath(home, ".config");
  return ".config";
}

bool testMode() { return !environment("VELLORA_TEST").empty(); }

std::string resolveUserDataDir() {
  std::string configured = dataDirOverride();
  if (!configured.empty()) return configured;
  return joinPath(programDir(), "library");
}

std::string resolveLogDir() {
  std::string configured = dataDirOverride();
  if (testMode() && !configured.empty()) {
    return joinPath(joinPath(configured, "electron-profile"), "logs");
  }
  return joinPath(programDir(), "logs");
}

bool hasCatalog(const std::string& folder) {
  return exists(joinPath(folder, "issues")) && exists(joinPath(folder, "images"));
}

std::string findCatalogDir(const std::string& executableDir) {
  std::string configured = trimSpace(environment("VELLORA_CATALOG_DIR"));
  // An explicit setting is final: if it holds no catalog, the result is "" and the candidate list
  // below is never tried.
  if (!configured.empty()) return hasCatalog(configured) ? configured : std::string();
  // Both spellings of the sibling project's folder are in use.
  static constexpr std::string_view kCandidates[] = {"../../brevanne/output",
                                                     "../../brevanee/output",
                                                     "../output",
                                                     "../../../brevanne/output",
                                                     "../../../brevanee/output",
                                                     "../../../../brevanee/output",
                                                     "output",
                                                     "../../output",
                                                     "../../../output"};
  // Candidates are tried in list order, each joined to executableDir, and the first that holds a
  // catalog is returned, so earlier entries win when several exist.
  for (std::string_view candidate : kCandidates) {
    std::string folder = joinPath(executableDir, candidate);
    if (hasCatalog(folder)) return folder;
  }
  return {};
}

std::string executableDir() {
  std::error_code error;
  // On Linux, /proc/self/exe is a link to the running binary; when it cannot be read, dirOf is
  // given "" instead.
  std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  return dirOf(error ? std::string() : executable.string());
}

}  // namespace vellora::app
