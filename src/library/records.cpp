/*
 * Writes each library record as JSON and reads it back. The write functions emit keys in a fixed
 * order and leave out some optional keys when they are empty. The decode functions fill a record
 * through a json::Decoder, each returning at once when the value is not an object. Private helpers
 * split a work's fields into placement and reading parts, so the summary and the catalog record
 * can place their own keys between or after them. catalogText assembles the text of library.json,
 * asking a callback for each work's written file paths.
 */
#include "library/records.h"

namespace vellora::library {
namespace {

// An empty text is left out rather than written as "".
void fieldIfNotEmpty(json::Writer& writer, std::string_view key, const std::string& text) {
  if (!text.empty()) writer.field(key, text);
}

}  // namespace

// Copies the fixed views into owned strings, keeping kTopCategories' order.
std::vector<std::string> defaultCategories() {
  return {kTopCategories.begin(), kTopCategories.end()};
}

void write(json::Writer& writer, const Settings& settings) {
  writer.beginObject();
  writer.field("theme", settings.theme);
  writer.field("fontSize", settings.fontSize);
  writer.endObject();
}

void write(json::Writer& writer, const Series& series) {
  writer.beginObject();
  writer.field("id", series.id);
  writer.field("category", series.category);
  writer.field("name", series.name);
  writer.endObject();
}

void write(json::Writer& writer, const TranslationRegion& region) {
  writer.beginObject();
  writer.field("x", region.x);
  writer.field("y", region.y);
  writer.field("width", region.width);
  writer.field("height", region.height);
  writer.endObject();
}

void write(json::Writer& writer, const Entry& entry) {
  writer.beginObject();
  writer.field("original", entry.original);
  writer.field("translated", entry.translated);
  if (!entry.regions.empty()) writer.field("regions", entry.regions);
  writer.endObject();
}

void write(json::Writer& writer, const TaskResultPage& page) {
  writer.beginObject();
  writer.field("number", page.number);
  writer.field("entries", page.entries);
  writer.endObject();
}

void write(json::Writer& writer, const StoredPage& page) {
  writer.beginObject();
  writer.field("path", page.path);
  // Only what a page has is written: number when set, entries when non-empty, catalogEntries only
  // when true. A plain page is therefore just its path.
  if (page.number) writer.field("number", *page.number);
  if (!page.entries.empty()) writer.field("entries", page.entries);
  if (page.catalogEntries) writer.field("catalogEntries", true);
  writer.endObject();
}

namespace {

// A work's fields as the catalog and the front end share them, in two parts: the summary puts its
// series name and cover between them.
void writePlacementFields(json::Writer& writer, const BookFields& book) {
  // Shared by the summary and the catalog record, so any change here alters both outputs.
  writer.field("id", book.id);
  writer.field("title", book.title);
  writer.field("author", book.author);
  writer.field("format", book.format);
  writer.field("category", book.category);
  writer.field("seriesId", book.seriesId);
}

void writeReadingFields(json::Writer& writer, const BookFields& book) {
  // Also shared by both; bookmarkNames and lastRead are the only reading keys that can be left
  // out.
  writer.field("total", book.total);
  writer.field("page", book.page);
  writer.field("progress", book.progress);
  writer.field("favorite", book.favorite);
  writer.field("bookmarks", book.bookmarks);
  if (!book.bookmarkNames.empty()) writer.field("bookmarkNames", book.bookmarkNames);
  writer.field("addedAt", book.addedAt);
  fieldIfNotEmpty(writer, "lastRead", book.lastRead);
  writer.field("size", book.size);
}

// The members of a summary, which a detail repeats before its own.
void writeSummaryFields(json::Writer& writer, const BookSummary& summary) {
  // Resulting order: id through seriesId, then seriesName and cover, then total through size.
  writePlacementFields(writer, summary);
  writer.field("seriesName", summary.seriesName);
  writer.field("cover", summary.cover);
  writeReadingFields(writer, summary);
}

// Used by both Snapshot and ImportResult, so an import result carries the snapshot's keys at its
// own top level beside "result".
void writeSnapshotFields(json::Writer& writer, const Snapshot& snapshot) {
  writer.field("books", snapshot.books);
  writer.field("categories", snapshot.categories);
  writer.field("series", snapshot.series);
  writer.field("settings", snapshot.settings);
  writer.field("storagePath", snapshot.storagePath);
}

}  // namespace

void write(json::Writer& writer, const BookSummary& summary) {
  writer.beginObject();
  writeSummaryFields(writer, summary);
  writer.endObject();
}

void write(json::Writer& writer, const Snapshot& snapshot) {
  writer.beginObject();
  writeSnapshotFields(writer, snapshot);
  writer.endObject();
}

void write(json::Writer& writer, const DetailPage& page) {
  writer.beginObject();
  writer.field("url", page.url);
  writer.field("number", page.number);
  writer.field("entries", page.entries);
  writer.endObject();
}

void write(json::Writer& writer, const BookDetail& detail) {
  writer.beginObject();
  // The summary's keys are flattened into the detail object rather than nested under a key.
  writeSummaryFields(writer, detail.summary);
  writer.field("url", detail.url);
  // Works without a page list get no "pages" key at all.
  if (detail.pages) writer.field("pages", *detail.pages);
  if (!detail.translationPages.empty()) writer.field("translationPages", detail.translationPages);
  writer.endObject();
}

void write(json::Writer& writer, const ImportSummary& summary) {
  writer.beginObject();
  writer.field("added", summary.added);
  writer.field("skipped", summary.skipped);
  writer.field("errors", summary.errors);
  writer.endObject();
}

void write(json::Writer& writer, const ImportResult& result) {
  writer.beginObject();
  writeSnapshotFields(writer, result.snapshot);
  writer.field("result", result.result);
  writer.endObject();
}

void writeCatalogRecord(json::Writer& writer, const StoredBook& book, const std::string& source,
                        const std::string& coverFile) {
  writer.beginObject();
  // The catalog record has no seriesName or cover, and puts its file keys after the reading
  // fields.
  writePlacementFields(writer, book);
  writeReadingFields(writer, book);
  // source and coverFile come from the arguments, not from the book, so the catalog stores
  // whatever paths the caller computed.
  fieldIfNotEmpty(writer, "source", source);
  fieldIfNotEmpty(writer, "originPath", book.originPath);
  fieldIfNotEmpty(writer, "pageIndex", book.pageIndex);
  fieldIfNotEmpty(writer, "coverFile", coverFile);
  fieldIfNotEmpty(writer, "coverSource", book.coverSource);
  fieldIfNotEmpty(writer, "translationIndex", book.translationIndex);
  if (book.translationTask) writer.field("translationTask", *book.translationTask);
  writer.endObject();
}

Result<std::string> catalogText(const libraryDiskState& state, const StoredFilesOf& stored) {
  json::Writer catalog(2);
  // Example: 100 works reserve 100 × 1024 + 4096 = 106,496 bytes.
  catalog.reserve(state.books.size() * 1024 + 4096);  // a typical work takes well under 1 KiB
  catalog.beginObject();
  catalog.field("version", state.version);
  catalog.key("books");
  catalog.beginArray();
  for (const StoredBook& book : state.books) {
    auto files = stored(book);
    // The first work whose paths cannot be given stops the text; no partial catalog is returned.
    if (!files) return std::unexpected(files.error());
    // The in-memory pages and translationPages are never written into the catalog record.
    writeCatalogRecord(catalog, book, files->source, files->coverFile);
  }
  catalog.endArray();
  catalog.field("categories", state.categories);
  catalog.field("series", state.series);
  catalog.field("settings", state.settings);
  catalog.field("initialized", state.initialized);
  catalog.endObject();
  return catalog.take();
}

void decode(json::Decoder& decoder, const json::Value& value, Settings& settings) {
  if (!decoder.object(value)) return;
  decoder.field(value, "theme", settings.theme);
  decoder.field(value, "fontSize", settings.fontSize);
}

void decode(json::Decoder& decoder, const json::Value& value, Series& series) {
  if (!decoder.object(value)) return;
  decoder.field(value, "id", series.id);
  decoder.field(value, "category", series.category);
  decoder.field(value, "name", series.name);
}

void decode(json::Decoder& decoder, const json::Value& value, TranslationRegion& region) {
  if (!decoder.object(value)) return;
  decoder.field(value, "x", region.x);
  decoder.field(value, "y", region.y);
  decoder.field(value, "width", region.width);
  decoder.field(value, "height", region.height);
}

void decode(json::Decoder& decoder, const json::Value& value, Entry& entry) {
  if (!decoder.object(value)) return;
  decoder.field(value, "original", entry.original);
  decoder.field(value, "translated", entry.translated);
  decoder.field(value, "regions", entry.regions);
}

void decode(json::Decoder& decoder, const json::Value& value, TaskResultPage& page) {
  if (!decoder.object(value)) return;
  decoder.field(value, "number", page.number);
  decoder.field(value, "entries", page.entries);
}

void decode(json::Decoder& decoder, const json::Value& value, StoredPage& page) {
  if (!decoder.object(value)) return;
  decoder.field(value, "path", page.path);
  decoder.field(value, "number", page.number);
  decoder.field(value, "entries", page.entries);
  decoder.field(value, "catalogEntries", page.catalogEntries);
}

void decode(json::Decoder& decoder, const json::Value& value, StoredPageIndex& index) {
  if (!decoder.object(value)) return;
  decoder.field(value, "directory", index.directory);
  decoder.field(value, "pages", index.pages);
}

void decode(json::Decoder& decoder, const json::Value& value, BookFields& book) {
  if (!decoder.object(value)) return;
  decoder.field(value, "id", book.id);
  decoder.field(value, "title", book.title);
  decoder.field(value, "author", book.author);
  decoder.field(value, "format", book.format);
  decoder.field(value, "category", book.category);
  decoder.field(value, "seriesId", book.seriesId);
  decoder.field(value, "total", book.total);
  decoder.field(value, "page", book.page);
  decoder.field(value, "progress", book.progress);
  decoder.field(value, "favorite", book.favorite);
  decoder.field(value, "bookmarks", book.bookmarks);
  decoder.field(value, "bookmarkNames", book.bookmarkNames);
  decoder.field(value, "addedAt", book.addedAt);
  decoder.field(value, "lastRead", book.lastRead);
  decoder.field(value, "size", book.size);
}

void decode(json::Decoder& decoder, const json::Value& value, StoredBook& book) {
  // The shared fields are read first through the BookFields overload. A failure there skips the
  // catalog-only keys.
  decode(decoder, value, static_cast<BookFields&>(book));
  if (!decoder.ok()) return;
  decoder.field(value, "source", book.source);
  decoder.field(value, "originPath", book.originPath);
  decoder.field(value, "pageIndex", book.pageIndex);
  decoder.field(value, "coverFile", book.coverFile);
  decoder.field(value, "coverSource", book.coverSource);
  decoder.field(value, "translationIndex", book.translationIndex);
  // pages and translationPages are not read here and stay empty after decoding.
  decoder.field(value, "translationTask", book.translationTask);
}

void decode(json::Decoder& decoder, const json::Value& value, ImportOptions& options) {
  if (!decoder.object(value)) return;
  decoder.field(value, "category", options.Category);
  // Presence is recorded before the value is decoded, so {"seriesId": null} still sets
  // HasSeriesID.
  if (value.contains("seriesId")) {
    options.HasSeriesID = true;
    decoder.field(value, "seriesId", options.SeriesID);
  }
}

void decode(json::Decoder& decoder, const json::Value& value, libraryDiskState& state) {
  if (!decoder.object(value)) return;
  // The member default is kCatalogVersion, so without this reset a catalog lacking "version" would
  // look current.
  state.version = 0;
  decoder.field(value, "version", state.version);
  decoder.field(value, "books", state.books);
  decoder.field(value, "categories", state.categories);
  decoder.field(value, "series", state.series);
  decoder.field(value, "settings", state.settings);
  decoder.field(value, "initialized", state.initialized);
}

}  // namespace vellora::library
