// "reader-preferences.json" read from disk as the library reads it. A file that loads is never set
// aside, and what it holds survives being written again: turning one work's setting on and back
// off leaves the file exactly as the first write made it.
#include "library/reader_preferences.h"

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/files.h"
#include "common/json.h"
#include "fuzz_support.h"

using namespace vellora;
using fuzz::check;

namespace {

bool everyWork(std::string_view) { return true; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::ScratchFolder folder("preferences");
  for (const auto& entry : std::filesystem::directory_iterator(folder.path)) {
    std::filesystem::remove_all(entry.path());
  }
  const std::string file = folder.path + "/reader-preferences.json";
  check(writeFile(file, std::string_view(reinterpret_cast<const char*>(data), size)).has_value(),
        "input written");

  library::ReaderPreferencesFile first(file);
  first.load(everyWork);
  if (!exists(file)) return 0;  // set aside as damaged

  // A change forces a write of everything that was kept.
  const json::Value on = json::Value::object({{"strip", true}});
  const json::Value off = json::Value::object({{"strip", false}});
  const bool strip = first.of("fuzz").strip;
  check(first.change("fuzz", strip ? off : on).has_value(), "first write");
  auto written = readFile(file);
  check(written.has_value(), "written file reads");

  library::ReaderPreferencesFile second(file);
  second.load(everyWork);
  check(exists(file), "written file loads");
  check(second.of("fuzz").strip == !strip, "changed setting kept");
  check(second.change("fuzz", strip ? on : off).has_value(), "second write");
  check(second.change("fuzz", strip ? off : on).has_value(), "third write");
  check(readFile(file).value_or("") == *written, "file changed on reload");
  return 0;
}
