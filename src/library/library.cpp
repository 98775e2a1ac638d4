#include "library/library.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <utility>

#include "common/atomic_write.h"
#include "common/files.h"
#include "common/random.h"
#include "common/url.h"

namespace vellora::library {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool hasNonNull(const json::Value& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && !it->is_null();
}

std::string bookRelativePath(std::string_view id, std::string_view name) {
  std::string path = "books/";
  path.append(id).append("/").append(name);
  return path;
}

}  // namespace

namespace {

Result<json::Value> parseJSONText(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  return json::parse(text);
}

}  // namespace

Result<json::Value> readJSONValue(const std::string& path) {
  auto bytes = readFile(path, kMaxRecordFileBytes);
  if (!bytes) return std::unexpected(bytes.error());
  return parseJSONText(*bytes);
}

Library::Library(std::string rootPath, std::string prefix, Collator textCollator)
    : root(std::move(rootPath)),
      file(joinPath(root, "library.json")),
      assetPrefix(std::move(prefix)),
      collator(std::move(textCollator)),
      readerPreferences(joinPath(root, kReaderPreferencesFile)),
      annotations(joinPath(root, kAnnotationsFile)) {}

Result<std::unique_ptr<Library>> Library::New(std::string_view rootPath, std::string_view prefix) {
  auto absolute = absolutePath(rootPath);
  if (!absolute) return std::unexpected(absolute.error());
  std::string asset(prefix);
  while (asset.ends_with('/')) asset.pop_back();
  auto created = Collator::Create();
  if (!created) return std::unexpected(created.error());
  patterns();  // compile the naming rules now rather than inside the first import
  return std::unique_ptr<Library>(new Library(std::move(*absolute), std::move(asset), *created));
}

Result<library::Snapshot> Library::Initialize(const std::string& catalogDir) {
  std::lock_guard lock(mu);
  if (auto made = makeDirectories(root); !made) return std::unexpected(made.error());
  if (auto loaded = loadLocked(); !loaded) return std::unexpected(loaded.error());
  for (StoredBook& book : state.books) {
    if (auto resolved = resolveBookFilesLocked(book); !resolved) {
      return std::unexpected(resolved.error());
    }
  }
  if (auto issues = runIssueStepsLocked(catalogDir); !issues) {
    return std::unexpected(issues.error());
  }
  state.initialized = true;
  // A catalog that loads to exactly what would be written is left alone: rewriting (and syncing)
  // megabytes at every start of a large library gains nothing.
  std::string loaded = std::exchange(loadedCatalog, {});
  if (auto saved = saveLocked(loaded); !saved) return std::unexpected(saved.error());
  loadReaderPreferencesLocked();
  loadAnnotationsLocked();
  return snapshotLocked();
}

library::Snapshot Library::Snapshot() {
  std::lock_guard lock(mu);
  return snapshotLocked();
}

Status Library::loadLocked() {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return {};  // no catalog yet: start empty

  auto unreadable = [this](std::string_view why) {
    backupCorruptFile();
    return fail(std::string(kUnreadableCatalog) + std::string(why));
  };
  auto bytes = readFile(file, kMaxCatalogBytes);
  if (!bytes) return unreadable(bytes.error().message);
  auto parsed = parseJSONText(*bytes);
  if (!parsed) return unreadable(parsed.error().message);
  auto decoded = json::decodeAs<libraryDiskState>(*parsed);
  if (!decoded) return unreadable(decoded.error().message);
  if (!hasNonNull(*parsed, "books") || !hasNonNull(*parsed, "categories")) {
    return unreadable("Invalid library");
  }
  if (decoded->version != kCatalogVersion) return fail(std::string(kIncompatibleCatalog));

  // Theme and font size are range-checked only when the user edits them.
  if (decoded->settings.theme.empty()) decoded->settings.theme = "paper";
  if (decoded->settings.fontSize == 0) decoded->settings.fontSize = 19;
  state = std::move(*decoded);
  loadedCatalog = std::move(*bytes);
  return {};
}

Status Library::resolveBookFilesLocked(StoredBook& book) {
  auto directory = bookDirectory(book.id);
  if (!directory) return std::unexpected(directory.error());
  if (isBookPath(book.id, book.source)) book.source = joinPath(*directory, baseOf(book.source));
  if (isBookPath(book.id, book.coverFile)) {
    book.coverFile = joinPath(*directory, baseOf(book.coverFile));
  }

  if (!book.pageIndex.empty()) {
    auto path = indexPath(book.id, book.pageIndex);
    if (!path) return std::unexpected(path.error());
    StoredPageIndex index;
    if (auto read = readJSON(*path, index); !read) return read;
    std::string folder = index.directory.value_or(*directory);
    book.pages = std::move(index.pages);
    if (!folder.empty()) {
      for (StoredPage& page : book.pages) {
        if (!isAbsolute(page.path)) page.path = joinPath(folder, page.path);
      }
    }
  }

  if (!book.translationIndex.empty()) {
    auto path = indexPath(book.id, book.translationIndex);
    if (!path) return std::unexpected(path.error());
    if (auto read = readJSON(*path, book.translationPages); !read) return read;
  }
  return {};
}

void Library::backupCorruptFile() const {
  auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  // Streamed, as the catalog may be too large to read. Nothing is replaced, so a plain copy will
  // do.
  (void)copyFile(file, file + ".recovery-" + std::to_string(now.count()));
}

Result<std::string> Library::bookDirectory(std::string_view id) const {
  if (!isBookId(id)) return fail(std::string(kInvalidBookId));
  // The root is clean and an id is one plain path element, so joining needs no cleaning.
  std::string directory = root;
  if (!directory.ends_with('/')) directory += '/';
  directory.append("books/").append(id);
  return directory;
}

bool Library::isBookPath(std::string_view id, std::string_view path) const {
  // "books/<id>/<name>" and nothing else: no backslash, no empty, "." or ".." elements.
  if (path.empty() || path.find('\\') != std::string_view::npos) return false;
  if (cleanPath(path) != path) return false;
  return dirOf(path) == "books/" + std::string(id);
}

Result<std::string> Library::indexPath(std::string_view id, std::string_view path) const {
  if (!isBookPath(id, path)) return fail(std::string(kInvalidIndexPath));
  auto directory = bookDirectory(id);
  if (!directory) return std::unexpected(directory.error());
  return joinPath(*directory, baseOf(path));
}

Result<std::string> Library::writeBookIndex(std::string_view id, std::string_view name,
                                            std::string_view record) {
  auto directory = bookDirectory(id);
  if (!directory) return std::unexpected(directory.error());
  if (auto made = makeDirectories(*directory); !made) return std::unexpected(made.error());
  if (auto written = WriteAtomic(joinPath(*directory, name), record, 0644); !written) {
    return std::unexpected(written.error());
  }
  return bookRelativePath(id, name);
}

Status Library::writeIndex(StoredBook& book) {
  auto directory = bookDirectory(book.id);
  if (!directory) return std::unexpected(directory.error());

  std::string folder;
  if (!book.pages.empty() && isAbsolute(book.pages.front().path)) {
    folder = dirOf(book.pages.front().path);
  }
  bool shareFolder =
      !folder.empty() && std::ranges::all_of(book.pages, [&](const StoredPage& page) {
        return !page.path.empty() && dirOf(page.path) == folder;
      });

  json::Writer index;
  index.beginObject();
  if (shareFolder) {
    index.key("directory");
    folder == *directory ? index.null() : index.string(folder);
  }
  index.key("pages");
  index.beginArray();
  for (const StoredPage& page : book.pages) {
    write(index, StoredPage{.path = shareFolder ? baseOf(page.path) : page.path,
                            .number = page.number,
                            .entries = page.catalogEntries ? std::vector<Entry>{} : page.entries,
                            .catalogEntries = page.catalogEntries});
  }
  index.endArray();
  index.endObject();

  auto written = writeBookIndex(book.id, "pages.json", index.take());
  if (!written) return std::unexpected(written.error());
  book.pageIndex = std::move(*written);
  return {};
}

Status Library::saveLocked(std::string_view unlessEqualTo) {
  auto text = catalogText(state, [&](const StoredBook& book) -> Result<StoredFiles> {
    auto directory = bookDirectory(book.id);
    if (!directory) return std::unexpected(directory.error());
    // Files in the work's own folder are stored relative to the root, so the library can move.
    auto stored = [&](const std::string& path) {
      return !path.empty() && dirOf(path) == *directory ? bookRelativePath(book.id, baseOf(path))
                                                        : path;
    };
    return StoredFiles{stored(book.source), stored(book.coverFile)};
  });
  if (!text) return std::unexpected(text.error());
  if (!unlessEqualTo.empty() && *text == unlessEqualTo) return {};
  return WriteAtomic(file, std::move(*text), 0644);
}

library::Snapshot Library::snapshotLocked() const {
  library::Snapshot snapshot;
  snapshot.books.reserve(state.books.size());
  for (const StoredBook& book : state.books) snapshot.books.push_back(summary(book));
  snapshot.categories = state.categories;
  snapshot.series = state.series;
  snapshot.settings = state.settings;
  snapshot.storagePath = root;
  return snapshot;
}

BookSummary Library::summary(const StoredBook& book) const {
  BookSummary out{static_cast<const BookFields&>(book)};
  if (book.seriesId) {
    auto series = std::ranges::find(state.series, *book.seriesId, &Series::id);
    if (series != state.series.end()) out.seriesName = series->name;
  }
  if (!book.pages.empty()) {
    out.cover = assetURL(book.id, "page", 0);
  } else if (!book.coverFile.empty() && book.coverSource == "first-page") {
    out.cover = assetURL(book.id, "cover");
  }
  return out;
}

std::string Library::assetURL(std::string_view id, std::string_view kind,
                              std::optional<std::size_t> page) const {
  std::string url = assetPrefix;
  url.append("/").append(escapePathSegment(id)).append("/").append(kind);
  if (page) url.append("/").append(std::to_string(*page));
  return url;
}

Result<Series> Library::ensureSeriesLocked(std::string_view category, std::string_view name) {
  if (!isTopCategory(category)) return fail(std::string(kInvalidCategory));
  auto cleaned = validateSeriesName(name);
  if (!cleaned) return std::unexpected(cleaned.error());
  std::string key = normalizedName(*cleaned);
  for (const Series& series : state.series) {
    if (series.category == category && normalizedName(series.name) == key) return series;
  }
  Series created{.id = "series-" + newUuid(), .category = std::string(category), .name = *cleaned};
  state.series.push_back(created);
  return created;
}

}  // namespace vellora::library
