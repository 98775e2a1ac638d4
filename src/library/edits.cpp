/*
 * Applies front-end edits to works, series and settings in the catalog, each under the library
 * lock and each ending with saveLocked. In a change set, absent keys leave fields as they are.
 * Update first runs every check that can refuse, then applies placement, reading fields, bookmark
 * names and title. SaveCover writes a decoded data-URL image into the work's folder before
 * recording it.
 */
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "common/atomic_write.h"
#include "common/base64.h"
#include "common/files.h"
#include "common/text.h"
#include "common/time_stamp.h"
#include "library/library.h"

namespace vellora::library {
namespace {

// The cap on a work's page count, and the page limit while a work has no count.
constexpr double kMaxPages = 100000;
constexpr std::size_t kBookmarkNameLimit = 80;
constexpr std::size_t kTitleLimit = 200;
constexpr std::size_t kCoverLimit = 4'000'000;

// The member `key` of a change set, or null when the key is absent (a JSON null is returned as is).
const json::Value* member(const json::Value& changes, const char* key) {
  // A change set that is not an object gives null for every key, so it changes nothing.
  if (!changes.is_object()) return nullptr;
  auto it = changes.find(key);
  return it == changes.end() ? nullptr : &*it;
}

std::optional<double> finiteNumber(const json::Value* value) {
  if (value == nullptr || !value->is_number()) return std::nullopt;
  double number = value->get<double>();
  if (!std::isfinite(number)) return std::nullopt;
  return number;
}

bool isValidBookmarkName(const json::Value& name) {
  if (!name.is_string()) return false;
  // The length is counted after trimming, so a name of only spaces fails; collapsing runs later
  // can only shorten a name.
  std::size_t length = utf16Length(trimSpace(name.get_ref<const std::string&>()));
  return length >= 1 && length <= kBookmarkNameLimit;
}

// A bookmark name as stored: trimmed, white-space runs made one space.
std::string cleanBookmarkName(std::string_view name) {
  std::string cleaned = trimSpace(name);
  RE2::GlobalReplace(&cleaned, patterns().whiteSpaceRun, " ");
  return cleaned;
}

// Pages between 1 and `limit`, whole numbers only, each at its first occurrence.
std::vector<std::int64_t> validBookmarks(const json::Value& list, double limit) {
  std::vector<std::int64_t> bookmarks;
  for (const json::Value& element : list) {
    auto number = finiteNumber(&element);
    // With limit 10, [3, 3.5, 0, 7, 3, 12] keeps [3, 7]: fractions, out-of-range pages and repeats
    // are dropped without error, and the order is kept.
    if (!number || std::trunc(*number) != *number || *number < 1 || *number > limit) continue;
    auto page = static_cast<std::int64_t>(*number);
    if (std::ranges::find(bookmarks, page) == bookmarks.end()) bookmarks.push_back(page);
  }
  return bookmarks;
}

// The change set's bookmark names (null when it has none), or the refusal of a bad one.
Result<const json::Value*> checkedBookmarkNames(const json::Value& changes) {
  const json::Value* names = member(changes, "bookmarkNames");
  if (names == nullptr) return names;
  // An explicit null is present, so unlike an absent key it is refused; only the names are
  // checked, not the page keys.
  if (!names->is_object()) return fail(std::string(kInvalidBookmarkName));
  for (const auto& [page, name] : names->items()) {
    if (!isValidBookmarkName(name)) return fail(std::string(kInvalidBookmarkName));
  }
  return names;
}

// Favourite flag, page count, position with its progress and time stamp, and bookmarks.
void applyReadingFields(StoredBook& book, const json::Value& changes) {
  if (const json::Value* favorite = member(changes, "favorite");
      favorite && favorite->is_boolean()) {
    book.favorite = favorite->get<bool>();
  }
  if (auto total = finiteNumber(member(changes, "total")); total && *total > 0) {
    // The total is floored and capped: 250.7 stores 250, and 200000 stores kMaxPages.
    book.total = static_cast<std::int64_t>(std::min(std::floor(*total), kMaxPages));
  }
  // Computed after total, so the page and bookmarks in the same change set are held to the new
  // count.
  const double limit = book.total > 0 ? static_cast<double>(book.total) : kMaxPages;
  if (auto page = finiteNumber(member(changes, "page"))) {
    // The page is floored and clamped between 1 and limit; progress is its rounded percentage, so
    // page 37 of 120 gives 31, and it is 0 while the count is unknown.
    book.page = static_cast<std::int64_t>(std::clamp(std::floor(*page), 1.0, limit));
    book.progress =
        book.total < 1
            ? 0
            : static_cast<std::int64_t>(std::round(double(book.page) / double(book.total) * 100));
    book.lastRead = nowTimestamp();
  }
  if (const json::Value* bookmarks = member(changes, "bookmarks");
      bookmarks && bookmarks->is_array()) {
    book.bookmarks = validBookmarks(*bookmarks, limit);
  }
}

// One name per kept bookmark: from the change set when it has names, else the stored ones.
void rebuildBookmarkNames(StoredBook& book, const json::Value* names) {
  std::map<std::string, std::string> rebuilt;
  // Only kept bookmarks get a name, so the names of removed bookmarks drop out; this must run
  // after applyReadingFields has set the new list.
  for (std::int64_t bookmark : book.bookmarks) {
    std::string key = std::to_string(bookmark);
    std::string name;
    // Names sent in the change set replace the stored set entirely: a kept bookmark missing from
    // them loses its name.
    if (names != nullptr) {
      if (auto it = names->find(key); it != names->end()) name = it->get<std::string>();
    } else if (auto it = book.bookmarkNames.find(key); it != book.bookmarkNames.end()) {
      name = it->second;
    }
    // Keys are page numbers as decimal text, so the map orders them as strings, "10" before "9"; a
    // name that is empty after cleaning stores no entry.
    if (std::string cleaned = cleanBookmarkName(name); !cleaned.empty()) rebuilt[key] = cleaned;
  }
  book.bookmarkNames = std::move(rebuilt);
}

void applyTitle(StoredBook& book, const json::Value& changes) {
  const json::Value* title = member(changes, "title");
  if (title == nullptr || !title->is_string()) return;
  std::string trimmed = trimSpace(title->get_ref<const std::string&>());
  // A blank title leaves the old one in place; a longer one is cut by utf16Slice at kTitleLimit.
  if (!trimmed.empty()) book.title = utf16Slice(trimmed, kTitleLimit);
}

}  // namespace

Result<Library::Placement> Library::resolvePlacementLocked(const StoredBook& book,
                                                           const json::Value& changes) {
  Placement placement{.category = book.category, .seriesId = std::nullopt};
  // An absent or null category keeps the stored one; any other value that is not a string is
  // refused.
  if (const json::Value* given = member(changes, "category"); given && !given->is_null()) {
    if (!given->is_string()) return fail(std::string(kInvalidWorkCategory));
    placement.category = given->get<std::string>();
  }
  if (!isTopCategory(placement.category)) return fail(std::string(kInvalidWorkCategory));

  // A work that changes category leaves its series behind.
  if (placement.category == book.category) placement.seriesId = book.seriesId;
  if (const json::Value* given = member(changes, "seriesId")) {
    // Null detaches the work; a string must name a series in the resulting category, so a work can
    // move category and join a series there in one change set.
    if (given->is_null()) {
      placement.seriesId.reset();
    } else {
      bool belongs =
          given->is_string() && std::ranges::any_of(state.series, [&](const Series& s) {
            return s.id == given->get_ref<const std::string&>() && s.category == placement.category;
          });
      if (!belongs) return fail(std::string(kSeriesOutsideCategory));
      placement.seriesId = given->get<std::string>();
    }
  }
  // seriesName is applied after seriesId and wins over it: a blank name detaches the work, any
  // other goes through ensureSeriesLocked with the resulting category, and a name that is not a
  // string is ignored.
  if (const json::Value* given = member(changes, "seriesName"); given && given->is_string()) {
    const std::string& name = given->get_ref<const std::string&>();
    if (trimSpace(name).empty()) {
      placement.seriesId.reset();
    } else {
      auto series = ensureSeriesLocked(placement.category, name);
      if (!series) return std::unexpected(series.error());
      placement.seriesId = series->id;
    }
  }
  return placement;
}

Result<BookSummary> Library::Update(std::string_view id, const json::Value& changes) {
  std::lock_guard lock(mu);
  auto found = requireBookLocked(id);
  if (!found) return std::unexpected(found.error());
  StoredBook& book = **found;

  // Everything that can be refused is checked before anything is changed.
  auto names = checkedBookmarkNames(changes);
  if (!names) return std::unexpected(names.error());
  auto placement = resolvePlacementLocked(book, changes);
  if (!placement) return std::unexpected(placement.error());

  book.category = std::move(placement->category);
  book.seriesId = std::move(placement->seriesId);
  applyReadingFields(book, changes);
  rebuildBookmarkNames(book, *names);
  applyTitle(book, changes);

  if (auto saved = saveLocked(); !saved) return std::unexpected(saved.error());
  return summary(book);
}

Result<library::Snapshot> Library::Remove(std::string_view id) {
  std::lock_guard lock(mu);
  auto found = std::ranges::find(state.books, id, &StoredBook::id);
  if (found == state.books.end()) return fail(std::string(kBookNotFound));
  // Only the catalog entry goes: the work's folder and referenced files stay on disk.
  state.books.erase(found);
  // The catalog is saved before the preference and note entries are dropped, so a failed save
  // leaves those in place.
  if (auto saved = saveLocked(); !saved) return std::unexpected(saved.error());
  // An entry that cannot be dropped now goes at the next start, when the catalog no longer holds
  // its work.
  (void)readerPreferences.forget(id);
  (void)annotations.forget(id);
  return snapshotLocked();
}

Result<library::Snapshot> Library::AddSeries(std::string_view category, std::string_view name) {
  std::lock_guard lock(mu);
  if (auto series = ensureSeriesLocked(category, name); !series) {
    return std::unexpected(series.error());
  }
  if (auto saved = saveLocked(); !saved) return std::unexpected(saved.error());
  return snapshotLocked();
}

Result<library::Snapshot> Library::RenameSeries(std::string_view seriesId, std::string_view name) {
  std::lock_guard lock(mu);
  auto series = std::ranges::find(state.series, seriesId, &Series::id);
  if (series == state.series.end()) return fail(std::string(kSeriesNotFound));
  auto cleaned = validateSeriesName(name);
  if (!cleaned) return std::unexpected(cleaned.error());
  std::string key = normalizedName(*cleaned);
  // Names are compared by normalizedName within one category, skipping the series itself, so a new
  // name that normalises like its current one is allowed.
  bool taken = std::ranges::any_of(state.series, [&](const Series& other) {
    return &other != &*series && other.category == series->category &&
           normalizedName(other.name) == key;
  });
  if (taken) return fail(std::string(kDuplicateSeries));
  series->name = std::move(*cleaned);
  if (auto saved = saveLocked(); !saved) return std::unexpected(saved.error());
  return snapshotLocked();
}

Result<library::Snapshot> Library::RemoveSeries(std::string_view seriesId) {
  std::lock_guard lock(mu);
  auto series = std::ranges::find(state.series, seriesId, &Series::id);
  if (series == state.series.end()) return fail(std::string(kSeriesNotFound));
  state.series.erase(series);
  // Works of the removed series stay in the catalog, only detached from it.
  for (StoredBook& book : state.books) {
    if (book.seriesId == seriesId) book.seriesId.reset();
  }
  if (auto saved = saveLocked(); !saved) return std::unexpected(saved.error());
  return snapshotLocked();
}

Result<library::Snapshot> Library::Settings(const json::Value& changes) {
  std::lock_guard lock(mu);
  if (const json::Value* theme = member(changes, "theme"); theme && theme->is_string()) {
    const std::string& value = theme->get_ref<const std::string&>();
    // Any theme other than "paper" or "night" is ignored rather than refused.
    if (value == "paper" || value == "night") state.settings.theme = value;
  }
  if (auto fontSize = finiteNumber(member(changes, "fontSize"))) {
    // The font size is clamped rather than refused: 40 stores 30, and 9 stores 14.
    state.settings.fontSize = std::clamp(*fontSize, 14.0, 30.0);
  }
  if (auto saved = saveLocked(); !saved) return std::unexpected(saved.error());
  return snapshotLocked();
}

Result<BookSummary> Library::SaveCover(std::string_view id, std::string_view dataUrl) {
  std::lock_guard lock(mu);
  auto found = requireBookLocked(id);
  if (!found) return std::unexpected(found.error());
  StoredBook& book = **found;

  re2::StringPiece text(dataUrl.data(), dataUrl.size());
  if (!RE2::PartialMatch(text, patterns().coverDataUrl) || utf16Length(dataUrl) > kCoverLimit) {
    return fail(std::string(kInvalidCover));
  }
  // Decodes what follows the first comma; with no comma, npos + 1 wraps to 0 and the whole text is
  // decoded.
  auto image = decodeBase64(dataUrl.substr(dataUrl.find(',') + 1));
  if (!image) return fail(std::string(kInvalidCover));

  auto directory = bookDirectory(book.id);
  if (!directory) return std::unexpected(directory.error());
  if (auto made = makeDirectories(*directory); !made) return std::unexpected(made.error());
  // Always ".png", whatever the image type: image decoders go by the bytes, not the name.
  std::string cover = joinPath(*directory, book.id + "-cover.png");
  // The image is written before the catalog entry points to it, so a failed write leaves the old
  // cover recorded.
  if (auto written = WriteAtomic(cover, *image, 0644); !written) {
    return std::unexpected(written.error());
  }
  book.coverFile = std::move(cover);
  book.coverSource = "first-page";
  if (auto saved = saveLocked(); !saved) return std::unexpected(saved.error());
  return summary(book);
}

}  // namespace vellora::library
