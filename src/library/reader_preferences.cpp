/*
 * Keeps each work's reader preferences in a JSON file of their own, with an in-memory map that
 * holds only non-default entries. load fills the map through parseDocument, filtering out unknown
 * works and defaults. change and forget edit the map and rewrite the whole file through save. When
 * a damaged file cannot be moved aside, frozen blocks later writes. The Library methods at the end
 * take mu and check that the work exists before using the file.
 */
#include "library/reader_preferences.h"

#include <sys/stat.h>

#include <cstdio>
#include <unordered_set>
#include <utility>

#include "common/atomic_write.h"
#include "common/files.h"
#include "library/library.h"

namespace vellora::library {
namespace {

constexpr std::int64_t kFormatVersion = 1;

// The same checks guard both the file and incoming changes, so an edit can never store a value the
// file would refuse.
bool isDirection(std::string_view value) { return value == "ltr" || value == "rtl"; }
bool isOffset(std::string_view value) { return value == "none" || value == "cover"; }

struct PreferencesDocument {
  std::int64_t version = 0;
  std::map<std::string, ReaderPreferences, std::less<>> works;
};

// The file's works, or why it does not count as this file.
Result<PreferencesDocument> parseDocument(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return std::unexpected(parsed.error());
  const json::Value& root = *parsed;
  if (!root.is_object() || !root.contains("works") || !root["works"].is_object()) {
    return fail("not a reader preferences file");
  }
  json::Decoder decoder;
  PreferencesDocument document;
  decoder.field(root, "version", document.version);
  // A file of any other version is refused, which makes load move it aside instead of overwriting
  // it.
  if (decoder.ok() && document.version != kFormatVersion) {
    return fail("unknown version " + std::to_string(document.version));
  }
  for (const auto& [id, entry] : root["works"].items()) {
    ReaderPreferences preferences;
    decode(decoder, entry, preferences);
    // One bad entry refuses the whole file rather than dropping just that work.
    if (!decoder.ok()) return std::unexpected(decoder.error());
    if (!isDirection(preferences.direction) || !isOffset(preferences.offset)) {
      return fail("invalid preferences for " + id);
    }
    document.works.emplace(id, std::move(preferences));
  }
  return document;
}

}  // namespace

void write(json::Writer& writer, const ReaderPreferences& preferences) {
  writer.beginObject();
  writer.field("direction", preferences.direction);
  writer.field("offset", preferences.offset);
  writer.field("strip", preferences.strip);
  writer.endObject();
}

void decode(json::Decoder& decoder, const json::Value& value, ReaderPreferences& preferences) {
  if (!decoder.object(value)) return;
  decoder.field(value, "direction", preferences.direction);
  decoder.field(value, "offset", preferences.offset);
  decoder.field(value, "strip", preferences.strip);
}

// Example: {"direction":"rtl","offset":"both","strip":1} sets direction to rtl and leaves offset
// and strip as they were. "both" is not an allowed offset, and 1 is not a boolean.
ReaderPreferences withChanges(ReaderPreferences preferences, const json::Value& changes) {
  if (!changes.is_object()) return preferences;
  auto text = [&](const char* key, bool (*valid)(std::string_view)) -> std::optional<std::string> {
    auto it = changes.find(key);
    if (it == changes.end() || !it->is_string()) return std::nullopt;
    const auto& value = it->get_ref<const std::string&>();
    return valid(value) ? std::optional(value) : std::nullopt;
  };
  if (auto direction = text("direction", isDirection)) preferences.direction = *direction;
  if (auto offset = text("offset", isOffset)) preferences.offset = *offset;
  if (auto strip = changes.find("strip"); strip != changes.end() && strip->is_boolean()) {
    preferences.strip = strip->get<bool>();
  }
  return preferences;
}

void ReaderPreferencesFile::load(const std::function<bool(std::string_view)>& known) {
  works.clear();
  // Each load starts from an empty map and no freeze, so only this read decides both.
  frozen.reset();
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return;  // none yet: every work reads with the defaults

  auto bytes = readFile(file, kMaxReaderPreferencesBytes);
  Result<PreferencesDocument> document =
      bytes ? parseDocument(*bytes) : std::unexpected(bytes.error());
  if (!document) {
    // A failed rename leaves the damaged file in place and stores the error in frozen. The map
    // stays empty either way.
    if (auto moved = setAside(file); !moved) frozen = moved.error();
    return;
  }
  for (auto& [id, preferences] : document->works) {
    // Dropping unknown works and all-default entries keeps the map's rule. The file loses them at
    // the next save.
    if (known(id) && preferences != ReaderPreferences{}) works.emplace(id, std::move(preferences));
  }
}

ReaderPreferences ReaderPreferencesFile::of(std::string_view id) const {
  auto found = works.find(id);
  return found == works.end() ? ReaderPreferences{} : found->second;
}

Result<ReaderPreferences> ReaderPreferencesFile::change(std::string_view id,
                                                        const json::Value& changes) {
  if (frozen) return std::unexpected(*frozen);
  ReaderPreferences next = withChanges(of(id), changes);
  // A change that alters nothing skips the write; the caller still gets the current preferences.
  if (next == of(id)) return next;
  if (next == ReaderPreferences{}) {
    // next differs from of(id) yet equals the defaults, so of(id) was not the defaults and the
    // entry exists to erase.
    works.erase(works.find(id));
  } else {
    works.insert_or_assign(std::string(id), next);
  }
  if (auto saved = save(); !saved) return std::unexpected(saved.error());
  return next;
}

Status ReaderPreferencesFile::forget(std::string_view id) {
  auto found = works.find(id);
  if (found == works.end()) return {};
  works.erase(found);
  // The entry leaves memory even when frozen; the freeze is then reported and the file keeps the
  // entry.
  if (frozen) return std::unexpected(*frozen);
  return save();
}

Status ReaderPreferencesFile::save() const {
  // The whole file is rebuilt from the map each time, with works in id order because the map is
  // sorted.
  json::Writer writer(2);
  writer.beginObject();
  writer.field("version", kFormatVersion);
  writer.key("works");
  writer.beginObject();
  for (const auto& [id, preferences] : works) writer.field(id, preferences);
  writer.endObject();
  writer.endObject();
  return WriteAtomic(file, writer.take(), 0644);
}

void Library::loadReaderPreferencesLocked() {
  // The views point at ids in state.books, which stays unchanged while the caller holds mu during
  // load.
  std::unordered_set<std::string_view> ids;
  for (const StoredBook& book : state.books) ids.insert(book.id);
  readerPreferences.load([&](std::string_view id) { return ids.contains(id); });
}

Result<ReaderPreferences> Library::ReaderPreferencesOf(std::string_view id) {
  std::lock_guard lock(mu);
  // Preferences are read and changed only for works in the catalog.
  if (findBookLocked(id) == nullptr) return fail(std::string(kBookNotFound));
  return readerPreferences.of(id);
}

Result<ReaderPreferences> Library::SetReaderPreferences(std::string_view id,
                                                        const json::Value& changes) {
  std::lock_guard lock(mu);
  if (findBookLocked(id) == nullptr) return fail(std::string(kBookNotFound));
  return readerPreferences.change(id, changes);
}

}  // namespace vellora::library
