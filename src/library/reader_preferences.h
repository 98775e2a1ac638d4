#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/json.h"

namespace vellora::library {

inline constexpr std::string_view kReaderPreferencesFile = "reader-preferences.json";
// Far above what any library needs (a work's entry takes under 100 bytes); a larger file is not
// ours to read whole.
inline constexpr std::size_t kMaxReaderPreferencesBytes = 16u << 20;

// How one work is read. "direction": "ltr" or "rtl" (pages turn right to left). "offset", for
// two-page spreads: "none" (a spread starts at the current page) or "cover" (page 1 stands alone
// and the current page ends its spread). "strip": the thumbnail strip is shown.
struct ReaderPreferences {
  std::string direction = "ltr";
  std::string offset = "none";
  bool strip = false;

  bool operator==(const ReaderPreferences&) const = default;
};
void write(json::Writer& writer, const ReaderPreferences& preferences);
void decode(json::Decoder& decoder, const json::Value& value, ReaderPreferences& preferences);

// The valid members of a change set applied to `preferences`; other keys and values are ignored,
// as the catalog's own edits ignore them.
ReaderPreferences withChanges(ReaderPreferences preferences, const json::Value& changes);

// The file "reader-preferences.json" in the library root: every work's reader preferences, keyed
// by work id, kept apart so that "library.json" stays exactly as its other readers expect. Works
// whose preferences are all defaults have no entry. Not synchronised: the library calls it under
// its own lock.
class ReaderPreferencesFile {
 public:
  explicit ReaderPreferencesFile(std::string path) : file(std::move(path)) {}

  // Reads the file, keeping the entries of works for which `known` holds. A missing file is an
  // empty one. A damaged one (unreadable, not of this shape, or too large) is renamed to
  // "<file>.damaged-<Unix milliseconds>" and the works start from the defaults; when it cannot be
  // moved aside, nothing is written this run, so that it is never replaced by less than it holds.
  void load(const std::function<bool(std::string_view)>& known);

  ReaderPreferences of(std::string_view id) const;
  // Applies the change set and writes the file. A failed write keeps the change in memory, as a
  // failed catalog save does, and returns the failure.
  Result<ReaderPreferences> change(std::string_view id, const json::Value& changes);
  // Drops the work's entry and writes the file when there was one.
  Status forget(std::string_view id);

 private:
  Status save() const;

  std::string file;
  std::map<std::string, ReaderPreferences, std::less<>> works;
  // Why the file must not be written (its damaged copy could not be moved aside).
  std::optional<Error> frozen;
};

}  // namespace vellora::library
