/*
 * Keeps the library's root folder: the catalog library.json, one folder per work under books/<id>,
 * and staging runs under import-staging. Initialize loads the catalog, clears what killed imports
 * left behind, turns stored relative paths into absolute ones, runs the issue catalog steps and
 * saves only if the text changed. A new work's folder is made in a claimed staging run. saveLocked
 * writes the catalog first, and settleStagedLocked then moves the folders of saved works into
 * books/, so a crash between the two leaves folders that removeLeftoversLocked moves or drops at
 * the next start. The public methods take `mu` and then call the Locked methods, which take no
 * lock themselves.
 */
#include "library/library.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <utility>

#include "common/atomic_write.h"
#include "common/files.h"
#include "common/random.h"
#include "common/url.h"

namespace vellora::library {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kStagingFolder = "import-staging";
// Recovery copies are named "library.json.recovery-<milliseconds>" beside the catalog.
constexpr std::string_view kRecoverySuffix = ".recovery-";

// True only when the key is present with a non-null value; loadLocked uses it to require "books"
// and "categories".
bool hasNonNull(const json::Value& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && !it->is_null();
}

// The form in which the catalog and book.pageIndex store files of a work's own folder, relative to
// the root.
std::string bookRelativePath(std::string_view id, std::string_view name) {
  std::string path = "books/";
  path.append(id).append("/").append(name);
  return path;
}

// Moves work folders from one folder into another, both kept open so that each of many moves walks
// no path again.
class FolderMove {
 public:
  // A folder that cannot be opened leaves its descriptor at -1, and renameat then fails with
  // neither EEXIST nor ENOTEMPTY, so each move reports false.
  FolderMove(std::string from, std::string to)
      : fromPath_(std::move(from)),
        toPath_(std::move(to)),
        from_(::open(fromPath_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
        to_(::open(toPath_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~FolderMove() {
    if (from_ >= 0) ::close(from_);
    if (to_ >= 0) ::close(to_);
  }
  FolderMove(const FolderMove&) = delete;
  FolderMove& operator=(const FolderMove&) = delete;

  // Moves the folder `name`. When the target holds one of that name already (left by a removed
  // work of the same id, or made for a cover saved before the move), the moved files replace
  // their namesakes in it.
  bool operator()(const std::string& name) const {
    // When the target name is free, renameat moves the whole folder in one step.
    if (::renameat(from_, name.c_str(), to_, name.c_str()) == 0) return true;
    // Only an existing target falls back to moving file by file; any other error is a failure.
    if (errno != EEXIST && errno != ENOTEMPTY) return false;
    std::string source = joinPath(fromPath_, name);
    std::string target = joinPath(toPath_, name);
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(source, error)) {
      std::string file = entry.path().filename().string();
      // rename replaces a target file of the same name.
      if (::rename(entry.path().c_str(), joinPath(target, file).c_str()) != 0) return false;
    }
    // A listing error returns false even after some files moved, and those files stay in the
    // target.
    if (error) return false;
    ::rmdir(source.c_str());
    // The source folder is removed after its files moved; if rmdir fails, the move still counts as
    // done.
    return true;
  }

 private:
  const std::string fromPath_;
  const std::string toPath_;
  const int from_;
  const int to_;
};

// Compares two files in 64 KiB blocks; a file that cannot be opened counts as different.
bool sameContent(const std::string& a, const std::string& b) {
  std::ifstream first(a, std::ios::binary);
  std::ifstream second(b, std::ios::binary);
  if (!first || !second) return false;
  std::array<char, 1 << 16> left{};
  std::array<char, 1 << 16> right{};
  while (first && second) {
    first.read(left.data(), left.size());
    second.read(right.data(), right.size());
    // A short read on one side only, or differing bytes, ends the comparison.
    if (first.gcount() != second.gcount() ||
        !std::equal(left.begin(), left.begin() + first.gcount(), right.begin())) {
      return false;
    }
  }
  // The files are equal only when both streams ran out together.
  return first.eof() && second.eof();
}

}  // namespace

namespace {

Result<json::Value> parseJSONText(std::string_view text) {
  // A leading UTF-8 byte order mark is dropped before parsing.
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  return json::parse(text);
}

}  // namespace

Result<json::Value> readJSONValue(const std::string& path) {
  // The read is capped at kMaxRecordFileBytes, so an oversized record file fails instead of being
  // read whole.
  auto bytes = readFile(path, kMaxRecordFileBytes);
  if (!bytes) return std::unexpected(bytes.error());
  return parseJSONText(*bytes);
}

// The catalog file always sits directly in the root.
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
  // Trailing slashes are stripped because assetURL adds its own: "/assets//" becomes "/assets".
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
  removeLeftoversLocked();
  // A failure to resolve any one work fails the whole start-up.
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
  // std::exchange also empties loadedCatalog, so each later save writes the file.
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
  // Any stat failure, not only a missing file, starts an empty library.
  if (::stat(file.c_str(), &info) != 0) return {};  // no catalog yet: start empty

  // Each unreadable case keeps a recovery copy of the file before failing.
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
  // The parsed value must hold non-null "books" and "categories" keys, checked apart from
  // decoding.
  if (!hasNonNull(*parsed, "books") || !hasNonNull(*parsed, "categories")) {
    return unreadable("Invalid library");
  }
  // A version mismatch fails without a recovery copy.
  if (decoded->version != kCatalogVersion) return fail(std::string(kIncompatibleCatalog));

  // Theme and font size are range-checked only when the user edits them.
  if (decoded->settings.theme.empty()) decoded->settings.theme = "paper";
  if (decoded->settings.fontSize == 0) decoded->settings.fontSize = 19;
  state = std::move(*decoded);
  // The raw bytes are kept so that Initialize can skip writing an unchanged catalog.
  loadedCatalog = std::move(*bytes);
  return {};
}

Status Library::resolveBookFilesLocked(StoredBook& book) {
  auto directory = bookDirectory(book.id);
  if (!directory) return std::unexpected(directory.error());
  // Only paths of the form "books/<id>/<name>" are rebuilt against the current root; any other
  // path stays as stored.
  if (isBookPath(book.id, book.source)) book.source = joinPath(*directory, baseOf(book.source));
  if (isBookPath(book.id, book.coverFile)) {
    book.coverFile = joinPath(*directory, baseOf(book.coverFile));
  }

  if (!book.pageIndex.empty()) {
    auto path = indexPath(book.id, book.pageIndex);
    if (!path) return std::unexpected(path.error());
    StoredPageIndex index;
    if (auto read = readJSON(*path, index); !read) return read;
    // A null or missing "directory" means the work's own folder, which writeIndex writes as null;
    // relative page paths are joined to the chosen folder.
    std::string folder = index.directory.value_or(*directory);
    book.pages = std::move(index.pages);
    if (!folder.empty()) {
      for (StoredPage& page : book.pages) {
        if (!isAbsolute(page.path)) page.path = joinPath(folder, page.path);
      }
    }
  }

  // A translation index that fails to read fails the work, and so the start-up.
  if (!book.translationIndex.empty()) {
    auto path = indexPath(book.id, book.translationIndex);
    if (!path) return std::unexpected(path.error());
    if (auto read = readJSON(*path, book.translationPages); !read) return read;
  }
  return {};
}

void Library::backupCorruptFile() const {
  // A catalog that fails every start is copied once, not once per start.
  std::error_code error;
  // If the catalog's size cannot be read, no copy is made.
  std::uintmax_t size = fs::file_size(file, error);
  if (error) return;
  for (const fs::directory_entry& entry : fs::directory_iterator(root, error)) {
    std::error_code ignored;
    // An earlier copy counts only when its name prefix, size and bytes all match; the size check
    // limits the byte comparison to likely matches.
    if (entry.path().filename().string().starts_with(baseOf(file) + std::string(kRecoverySuffix)) &&
        entry.file_size(ignored) == size && sameContent(entry.path(), file)) {
      return;
    }
  }
  auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  // Streamed, as the catalog may be too large to read. Nothing is replaced, so a plain copy will
  // do.
  (void)copyFile(file, file + std::string(kRecoverySuffix) + std::to_string(now.count()));
}

void Library::removeLeftoversLocked() {
  removeAbandonedTemporaries(root);
  std::string staging = joinPath(root, kStagingFolder);
  std::error_code listing;
  std::vector<std::string> runs;
  // A missing staging folder lists nothing, and the function returns.
  for (const fs::directory_entry& entry : fs::directory_iterator(staging, listing)) {
    runs.push_back(entry.path());
  }
  if (runs.empty()) return;
  std::unordered_set<std::string_view> ids;
  for (const StoredBook& book : state.books) ids.insert(book.id);
  std::string books = joinPath(root, "books");
  (void)makeDirectories(books);
  for (const std::string& run : runs) {
    auto claim = Claim::Abandoned(run);
    if (!claim) continue;  // an import of a live process
    // Its run was killed between saving the catalog that names these works and moving them.
    FolderMove move(run, books);
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::directory_iterator(run, ignored)) {
      std::string id = entry.path().filename().string();
      // Only folders of works the catalog names are moved; the rest are deleted with the run.
      if (ids.contains(id)) (void)move(id);
    }
    fs::remove_all(run, ignored);
  }
}

// Returns a work's folder in the staging run, making the claimed run on first use and the work's
// folder once per id.
Result<std::string> Library::stageWorkFolderLocked(std::string_view id) {
  // isBookId is checked first so that the id is one plain path element.
  if (!isBookId(id)) return fail(std::string(kInvalidBookId));
  if (!stagingClaim) {
    // Where the folder moves after the save must be there: a failure is the import's to report.
    if (auto made = makeDirectories(joinPath(root, "books")); !made) {
      return std::unexpected(made.error());
    }
    // One run serves each import of this Library until it is settled; its random name keeps runs
    // apart.
    std::string run = joinPath(joinPath(root, kStagingFolder), randomHex(8));
    auto claim = Claim::NewFolder(run);
    if (!claim) return std::unexpected(claim.error());
    stagingRun = std::move(run);
    stagingClaim = std::move(*claim);
  }
  std::string folder = joinPath(stagingRun, id);
  // A repeated call for the same id returns the same folder without making it again.
  if (staged.contains(std::string(id))) return folder;
  if (auto made = makeDirectories(folder); !made) return std::unexpected(made.error());
  staged.emplace(id);
  return folder;
}

// A staged work is still in the run, so writes for it go there; every other id maps to books/<id>.
Result<std::string> Library::workFolderLocked(std::string_view id) const {
  if (staged.contains(std::string(id))) return joinPath(stagingRun, id);
  return bookDirectory(id);
}

void Library::settleStagedLocked() {
  if (!stagingClaim) return;
  std::unordered_set<std::string_view> saved;
  for (const StoredBook& book : state.books) {
    // Only staged ids that the saved catalog names are moved; any other staged id is dropped from
    // staged, and its folder goes with the run.
    if (staged.contains(book.id)) saved.insert(book.id);
  }
  std::string books = joinPath(root, "books");
  (void)makeDirectories(books);
  FolderMove move(stagingRun, books);
  for (auto it = staged.begin(); it != staged.end();) {
    // A work added and removed again between two saves leaves its folder to go with the rest.
    bool moved = !saved.contains(*it) || move(*it);
    // One that cannot move now is tried again after the next save, or at the next start.
    it = moved ? staged.erase(it) : std::next(it);
  }
  // While any id is left, the run and its claim stay, and later imports stage into the same run.
  if (!staged.empty()) return;
  std::error_code ignored;
  fs::remove_all(stagingRun, ignored);
  stagingClaim.reset();
}

// With root "/data/lib" this gives "/data/lib/books/<id>", and the id is checked first.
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
  // Comparing with cleanPath rejects forms like "books/x/../x/p"; dirOf must then equal
  // "books/<id>", so "books/x/sub/p" fails too.
  if (cleanPath(path) != path) return false;
  return dirOf(path) == "books/" + std::string(id);
}

Result<std::string> Library::indexPath(std::string_view id, std::string_view path) const {
  if (!isBookPath(id, path)) return fail(std::string(kInvalidIndexPath));
  auto directory = bookDirectory(id);
  if (!directory) return std::unexpected(directory.error());
  // Only the base name is kept, placed in the work's current folder.
  return joinPath(*directory, baseOf(path));
}

Result<std::string> Library::writeBookIndex(std::string_view id, std::string_view name,
                                            std::string_view record) {
  // workFolderLocked sends a staged work's index into its staging folder.
  auto directory = workFolderLocked(id);
  if (!directory) return std::unexpected(directory.error());
  if (auto made = makeDirectories(*directory); !made) return std::unexpected(made.error());
  // The file is written with mode 0644.
  if (auto written = WriteAtomic(joinPath(*directory, name), record, 0644); !written) {
    return std::unexpected(written.error());
  }
  // The relative path returned is what the catalog stores.
  return bookRelativePath(id, name);
}

Status Library::writeIndex(StoredBook& book) {
  auto directory = bookDirectory(book.id);
  if (!directory) return std::unexpected(directory.error());

  std::string folder;
  // Pages "/pics/trip/1.jpg" and "/pics/trip/2.jpg" share "/pics/trip", so the index holds that
  // folder and the names "1.jpg" and "2.jpg"; when the shared folder is the work's own, null is
  // written so the index survives a move of the root.
  if (!book.pages.empty() && isAbsolute(book.pages.front().path)) {
    folder = dirOf(book.pages.front().path);
  }
  // One page in another folder, or one with an empty path, makes each page keep its full path.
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
    // Entries of catalogEntries pages are left out; restoreCatalogEntries reads them back from the
    // issue file.
    write(index, StoredPage{.path = shareFolder ? baseOf(page.path) : page.path,
                            .number = page.number,
                            .entries = page.catalogEntries ? std::vector<Entry>{} : page.entries,
                            .catalogEntries = page.catalogEntries});
  }
  index.endArray();
  index.endObject();

  auto written = writeBookIndex(book.id, "pages.json", index.take());
  if (!written) return std::unexpected(written.error());
  // The page index is recorded by its root-relative path.
  book.pageIndex = std::move(*written);
  return {};
}

// Writes the catalog unless its text equals unlessEqualTo, then settles the staged folders.
Status Library::saveLocked(std::string_view unlessEqualTo) {
  auto text = catalogText(state, [&](const StoredBook& book) -> Result<StoredFiles> {
    auto directory = bookDirectory(book.id);
    if (!directory) return std::unexpected(directory.error());
    // Files in the work's own folder are stored relative to the root, so the library can move.
    auto stored = [&](const std::string& path) {
      // A source "<root>/books/<id>/<id>.pdf" is stored as "books/<id>/<id>.pdf", and a file
      // outside the work's folder keeps its full path.
      return !path.empty() && dirOf(path) == *directory ? bookRelativePath(book.id, baseOf(path))
                                                        : path;
    };
    return StoredFiles{stored(book.source), stored(book.coverFile)};
  });
  if (!text) return std::unexpected(text.error());
  // An empty unlessEqualTo always writes; on a failed write the function returns before settling,
  // so staged folders stay in the run.
  if (unlessEqualTo.empty() || *text != unlessEqualTo) {
    if (auto written = WriteAtomic(file, std::move(*text), 0644); !written) return written;
  }
  // Settling after the write means a folder reaches books/ only once a saved catalog names its
  // work.
  settleStagedLocked();
  return {};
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
    // A series id with no matching series leaves seriesName empty.
    if (series != state.series.end()) out.seriesName = series->name;
  }
  // A work with pages uses its first page as cover; otherwise a cover is shown only when coverFile
  // is set and coverSource is "first-page".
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
  // Prefix "/assets", kind "page" and page 0 give "/assets/<id>/page/0", with the id escaped as
  // one path segment.
  url.append("/").append(escapePathSegment(id)).append("/").append(kind);
  if (page) url.append("/").append(std::to_string(*page));
  return url;
}

Result<Series> Library::ensureSeriesLocked(std::string_view category, std::string_view name) {
  if (!isTopCategory(category)) return fail(std::string(kInvalidCategory));
  auto cleaned = validateSeriesName(name);
  if (!cleaned) return std::unexpected(cleaned.error());
  std::string key = normalizedName(*cleaned);
  // Names are compared after normalizedName within the category, so two spellings that normalize
  // alike share one series.
  for (const Series& series : state.series) {
    if (series.category == category && normalizedName(series.name) == key) return series;
  }
  // A new series is only appended to state and is written by the next save.
  Series created{.id = "series-" + newUuid(), .category = std::string(category), .name = *cleaned};
  state.series.push_back(created);
  return created;
}

}  // namespace vellora::library
