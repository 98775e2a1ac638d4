#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/error.h"
#include "common/json.h"

namespace vellora::library {

// The records of the library, each with its JSON form: `write` puts the keys in the order the
// catalog, the index files and the front end expect; `decode` reads them back.

struct Settings {
  std::string theme = "paper";
  double fontSize = 19;
};

struct Series {
  std::string id;
  std::string category;
  std::string name;
};

// A rectangle as fractions (0 to 1) of the page's width and height.
struct TranslationRegion {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// One text block of a page with its translation.
struct Entry {
  std::string original;
  std::string translated;
  std::vector<TranslationRegion> regions;
};

struct TaskResultPage {
  std::int64_t number = 0;
  // Absent when the service sent null, which a stored translation never holds.
  std::optional<std::vector<Entry>> entries;
};

struct StoredPage {
  std::string path;
  std::optional<std::int64_t> number;
  std::vector<Entry> entries;
  // Entries derived from the work's issue file at every load instead of being kept in the index.
  bool catalogEntries = false;
};

struct StoredPageIndex {
  std::optional<std::string> directory;
  std::vector<StoredPage> pages;
};

// What the catalog and the front end both hold of a work.
struct BookFields {
  std::string id;
  std::string title;
  std::string author;
  std::string format;
  std::string category;
  std::optional<std::string> seriesId;
  std::int64_t total = 0;
  std::int64_t page = 0;
  std::int64_t progress = 0;
  bool favorite = false;
  std::vector<std::int64_t> bookmarks;
  std::map<std::string, std::string> bookmarkNames;
  std::string addedAt;
  std::string lastRead;
  std::int64_t size = 0;
};

// A work as the catalog keeps it.
struct StoredBook : BookFields {
  std::string source;
  std::string originPath;
  std::string pageIndex;
  std::string coverFile;
  std::string coverSource;
  std::string translationIndex;
  std::optional<std::int64_t> translationTask;

  // Only in memory: filled from the page index and the translation index.
  std::vector<StoredPage> pages;
  std::vector<TaskResultPage> translationPages;
};

// Works move when the list grows; a copy would be costly for image works with many pages.
static_assert(std::is_nothrow_move_constructible_v<StoredBook>);

inline constexpr std::int64_t kCatalogVersion = 3;

// The three fixed top-level categories, in the order a new catalog lists them.
inline constexpr std::array<std::string_view, 3> kTopCategories = {"杂志", "漫画", "书籍"};
inline constexpr std::string_view kMagazines = kTopCategories[0];
inline constexpr std::string_view kComics = kTopCategories[1];
inline constexpr std::string_view kBooks = kTopCategories[2];

std::vector<std::string> defaultCategories();

// The catalog file "library.json".
struct libraryDiskState {
  std::int64_t version = kCatalogVersion;
  std::vector<StoredBook> books;
  std::vector<std::string> categories = defaultCategories();
  std::vector<Series> series;
  Settings settings;
  bool initialized = false;
};

// What the front end receives for one work and for the whole library.
struct BookSummary : BookFields {
  std::string seriesName;
  std::optional<std::string> cover;
};

struct Snapshot {
  std::vector<BookSummary> books;
  std::vector<std::string> categories;
  std::vector<Series> series;
  Settings settings;
  std::string storagePath;
};

// A work as the reader receives it: its summary, its file's URL and its pages.
struct DetailPage {
  std::string url;
  std::int64_t number = 0;
  std::vector<Entry> entries;
};

struct BookDetail {
  BookSummary summary;
  std::string url;
  std::optional<std::vector<DetailPage>> pages;  // only for works with a page list
  std::vector<TaskResultPage> translationPages;
};

// What the translation client needs to upload a work.
struct BookMeta {
  std::string ID;
  std::string Title;
  std::string Format;
  std::string Source;
  std::vector<std::string> Pages;
};

// The options of an import. "seriesId" absent, null and text mean three different things, so its
// presence is kept apart from its value.
struct ImportOptions {
  std::string Category;
  std::optional<std::string> SeriesID;
  bool HasSeriesID = false;
};

struct ImportSummary {
  std::int64_t added = 0;
  std::int64_t skipped = 0;
  std::vector<std::string> errors;
};

struct ImportResult {
  Snapshot snapshot;
  ImportSummary result;
};

void write(json::Writer& writer, const Settings& settings);
void write(json::Writer& writer, const Series& series);
void write(json::Writer& writer, const TranslationRegion& region);
void write(json::Writer& writer, const Entry& entry);
void write(json::Writer& writer, const TaskResultPage& page);
void write(json::Writer& writer, const StoredPage& page);
void write(json::Writer& writer, const BookSummary& summary);
void write(json::Writer& writer, const Snapshot& snapshot);
void write(json::Writer& writer, const DetailPage& page);
void write(json::Writer& writer, const BookDetail& detail);
void write(json::Writer& writer, const ImportSummary& summary);
void write(json::Writer& writer, const ImportResult& result);

// A work as the catalog stores it, with "source" and "coverFile" given as they are to be written
// (book-relative inside the work's folder).
void writeCatalogRecord(json::Writer& writer, const StoredBook& book, const std::string& source,
                        const std::string& coverFile);

// The paths written for a work's files.
struct StoredFiles {
  std::string source;
  std::string coverFile;
};
// The text of "library.json"; `stored` gives, or fails to give, the paths written for a work.
using StoredFilesOf = std::function<Result<StoredFiles>(const StoredBook&)>;
Result<std::string> catalogText(const libraryDiskState& state, const StoredFilesOf& stored);

void decode(json::Decoder& decoder, const json::Value& value, Settings& settings);
void decode(json::Decoder& decoder, const json::Value& value, Series& series);
void decode(json::Decoder& decoder, const json::Value& value, TranslationRegion& region);
void decode(json::Decoder& decoder, const json::Value& value, Entry& entry);
void decode(json::Decoder& decoder, const json::Value& value, TaskResultPage& page);
void decode(json::Decoder& decoder, const json::Value& value, StoredPage& page);
void decode(json::Decoder& decoder, const json::Value& value, StoredPageIndex& index);
void decode(json::Decoder& decoder, const json::Value& value, BookFields& book);
void decode(json::Decoder& decoder, const json::Value& value, StoredBook& book);
// "category" may be text or null; "seriesId" text or null, and its mere presence counts.
void decode(json::Decoder& decoder, const json::Value& value, ImportOptions& options);
// Reads "version" as 0 when it is absent, so a catalog without one is refused as incompatible.
void decode(json::Decoder& decoder, const json::Value& value, libraryDiskState& state);

}  // namespace vellora::library
