/*
 * Imports the files and folders a user chooses into the library while holding the lock `mu`.
 * ImportPaths and ImportFolderContents check the options and seed an ImportWalk with the origin
 * path of every stored work. They then call walkLocked on each chosen path: it sends folders to
 * importFolderLocked, which calls walkLocked again for their contents, and sends regular files to
 * importFileLocked. New works go through addBookLocked, which stages their folder and appends them
 * to state.books. finishImportLocked then saves, and that save moves the staged folders into
 * place; a failure on one path only adds a line to the summary.
 */
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <unordered_set>

#include "common/files.h"
#include "common/random.h"
#include "common/text.h"
#include "common/time_stamp.h"
#include "library/library.h"

namespace vellora::library {
namespace {

// Paths past the first 1000 are ignored without a report: of 1500 chosen paths, ImportPaths walks
// paths[0] to paths[999].
constexpr std::size_t kMaxImportPaths = 1000;
// Chosen paths start at depth 0 and each nested folder or document adds one, so nine levels (0 to
// 8) are walked and anything deeper becomes an error.
constexpr int kMaxDepth = 8;
constexpr std::string_view kPathWithNul = "invalid path: it holds a NUL character";

// Link is kept apart from File and Folder so that the walk can pass links over instead of
// following them.
enum class EntryKind { File, Folder, Link, Other };

struct FolderEntry {
  std::string name;
  EntryKind kind;
};

// Maps an lstat mode to EntryKind; a socket, device or pipe becomes Other.
EntryKind kindOf(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::File;
  if (S_ISDIR(mode)) return EntryKind::Folder;
  if (S_ISLNK(mode)) return EntryKind::Link;
  return EntryKind::Other;
}

// The folder's entries sorted by name, with their own type (links are not followed).
Result<std::vector<FolderEntry>> listFolder(const std::string& folder) {
  // closedir runs on every return path, including the one for a readdir failure.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return std::unexpected(Error::fromErrno("open", folder, errno));
  std::vector<FolderEntry> entries;
  // readdir returns null both at the end and on failure, so errno is cleared first and checked
  // after the loop to tell the two apart.
  errno = 0;
  while (dirent* entry = ::readdir(dir.get())) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    EntryKind kind = EntryKind::Other;
    switch (entry->d_type) {
      case DT_REG: kind = EntryKind::File; break;
      case DT_DIR: kind = EntryKind::Folder; break;
      case DT_LNK: kind = EntryKind::Link; break;
      // Some file systems leave d_type unknown; lstat then gives the entry's own type without
      // following a link, and an entry lstat cannot read stays Other.
      case DT_UNKNOWN: {
        struct stat info {};
        if (::lstat(joinPath(folder, name).c_str(), &info) == 0) kind = kindOf(info.st_mode);
        break;
      }
      default: break;
    }
    entries.push_back({std::move(name), kind});
  }
  if (errno != 0) return std::unexpected(Error::fromErrno("readdir", folder, errno));
  // Sorting by the name's bytes makes the walk, and so the order in which works are added, the
  // same on every run.
  std::ranges::sort(entries, {}, &FolderEntry::name);
  return entries;
}

// Entries skipped while walking a folder's contents: links, hidden names and three fixed names;
// the names are checked whatever the kind, so a file with one of them is skipped too.
bool isPassedOver(const FolderEntry& entry) {
  return entry.kind == EntryKind::Link || entry.name.starts_with('.') ||
         entry.name == "node_modules" || entry.name == "data" || entry.name == "dist";
}

// Only a to z change and every other byte is copied as it is, so "cbz" becomes "CBZ".
std::string upperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// realpath allocates the result when given nullptr, and the unique_ptr frees it with std::free; a
// path that does not exist fails here with errno.
Result<std::string> resolvePath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       std::free);
  if (!resolved) return std::unexpected(Error::fromErrno("resolve", path, errno));
  return std::string(resolved.get());
}

}  // namespace

// State of one import call; it refers to the caller's options, so it must not outlive the call
// that made it.
struct Library::ImportWalk {
  const ImportOptions& options;
  ImportSummary summary;
  // The "originPath" of every work, so that a repeated import is found without a scan per path.
  std::unordered_set<std::string> origins;
  // The folder the paths were chosen in when it names no series (an import of folder contents).
  std::string unnamedFolder;

  // Each error line is the entry's base name, a separator and the message.
  void error(std::string_view name, std::string_view text) {
    summary.errors.push_back(std::string(name) + "：" + std::string(text));
  }
};

// An empty Category is accepted. A given series id must name a series whose category equals
// options.Category exactly, so an empty Category with a series id fails; HasSeriesID with no id
// passes.
Status Library::checkImportOptionsLocked(const ImportOptions& options) const {
  if (!options.Category.empty() && !isTopCategory(options.Category)) {
    return fail(std::string(kInvalidImportCategory));
  }
  if (options.HasSeriesID && options.SeriesID) {
    bool matches = std::ranges::any_of(state.series, [&](const Series& series) {
      return series.id == *options.SeriesID && series.category == options.Category;
    });
    if (!matches) return fail(std::string(kImportSeriesMismatch));
  }
  return {};
}

Library::ImportWalk Library::newImportWalkLocked(const ImportOptions& options) const {
  ImportWalk walk{options, {}, {}, {}};
  // Seeding from every stored work lets both import paths skip an already imported source with one
  // set lookup.
  for (const StoredBook& book : state.books) walk.origins.insert(book.originPath);
  return walk;
}

Result<ImportResult> Library::finishImportLocked(ImportWalk& walk) {
  // On a failed save only the error is returned and the walk's summary is dropped.
  if (auto saved = saveLocked(); !saved) return std::unexpected(saved.error());
  return ImportResult{snapshotLocked(), std::move(walk.summary)};
}

Result<ImportResult> Library::ImportPaths(const std::vector<std::string>& paths,
                                          const ImportOptions& options) {
  std::lock_guard lock(mu);
  if (auto accepted = checkImportOptionsLocked(options); !accepted) {
    return std::unexpected(accepted.error());
  }
  ImportWalk walk = newImportWalkLocked(options);
  std::size_t count = std::min(paths.size(), kMaxImportPaths);
  // listed is false, so each chosen path is resolved first and a link the user chose is followed.
  for (std::size_t i = 0; i < count; ++i) walkLocked(walk, paths[i], 0, false);
  return finishImportLocked(walk);
}

Result<ImportResult> Library::ImportFolderContents(const std::string& incoming,
                                                   const std::string& destination,
                                                   const ImportOptions& options) {
  std::lock_guard lock(mu);
  if (auto accepted = checkImportOptionsLocked(options); !accepted) {
    return std::unexpected(accepted.error());
  }
  // The folder is renamed before anything is read; rename does not copy, so incoming and
  // destination must be on one file system, and when it fails nothing else has changed.
  if (::rename(incoming.c_str(), destination.c_str()) != 0) {
    return std::unexpected(Error::fromErrno("rename", incoming + " " + destination, errno));
  }
  // Works hold resolved paths, and so does the folder compared with their origins' folders.
  auto folder = resolvePath(destination);
  if (!folder) return std::unexpected(folder.error());
  auto entries = listFolder(*folder);
  if (!entries) return std::unexpected(entries.error());
  ImportWalk walk = newImportWalkLocked(options);
  // unnamedFolder is passed to addBookLocked for every work found, where it feeds the automatic
  // series name.
  walk.unnamedFolder = *folder;
  // Top-level entries are walked with listed false, so each is resolved and isPassedOver is not
  // applied at this level.
  for (const FolderEntry& entry : *entries)
    walkLocked(walk, joinPath(*folder, entry.name), 0, false);
  return finishImportLocked(walk);
}

void Library::walkLocked(ImportWalk& walk, const std::string& path, int depth, bool listed) {
  const std::string name = baseOf(path);
  // The system would read such a path only up to the NUL: a different file from the one named.
  if (path.find('\0') != std::string::npos) return walk.error(name, kPathWithNul);
  if (depth > kMaxDepth) return walk.error(name, "目录层级过深");
  // An entry listed in a resolved folder that is not a link is already its own resolved path.
  auto resolved = listed ? Result<std::string>(path) : resolvePath(path);
  if (!resolved) return walk.error(name, resolved.error().message);
  const std::string& absolute = *resolved;
  struct stat info {};
  // stat follows links, so for a chosen link it reads the target; its size becomes the work's
  // size.
  if (::stat(absolute.c_str(), &info) != 0) {
    return walk.error(name, Error::fromErrno("stat", absolute, errno).message);
  }
  if (S_ISDIR(info.st_mode)) return importFolderLocked(walk, absolute, name, depth);
  // A pipe, a socket or a device named like a document would block the copy or never end.
  if (!S_ISREG(info.st_mode)) return walk.error(name, "not a regular file: " + absolute);
  importFileLocked(walk, absolute, name, info);
}

void Library::importFolderLocked(ImportWalk& walk, const std::string& folder,
                                 const std::string& name, int depth) {
  // A folder holding both "issues" and "images" is taken as an issue catalog directory:
  // importCatalogLocked imports it, and nothing inside is walked.
  if (exists(joinPath(folder, "issues")) && exists(joinPath(folder, "images"))) {
    std::size_t before = state.books.size();
    auto imported = importCatalogLocked(folder);
    // Works importCatalogLocked appended are recorded in origins even when it fails, since it can
    // fail after appending, for example on its save.
    for (std::size_t i = before; i < state.books.size(); ++i) {
      walk.origins.insert(state.books[i].originPath);
    }
    if (!imported) return walk.error(name, imported.error().message);
    walk.summary.added += imported->added;
    std::ranges::move(imported->errors, std::back_inserter(walk.summary.errors));
    return;
  }
  auto entries = listFolder(folder);
  if (!entries) return walk.error(name, entries.error().message);

  std::vector<std::string> images;
  for (const FolderEntry& entry : *entries) {
    // Image pages are direct entries of kind File only; hidden image names count, links do not.
    if (entry.kind == EntryKind::File && isImageExtension(toLower(extensionOf(entry.name)))) {
      images.push_back(entry.name);
    }
  }
  // stable_sort keeps listFolder's byte order for names the collator ranks equal.
  std::ranges::stable_sort(
      images, [&](const std::string& a, const std::string& b) { return collator.less(a, b); });
  if (!images.empty()) {
    // A folder already imported as a picture book is counted as skipped, but its subfolders and
    // documents are still walked below.
    if (walk.origins.contains(folder)) {
      ++walk.summary.skipped;
    } else {
      // The images stay where they are: the pages point into the folder and nothing is copied.
      StoredBook book{BookFields{.id = newUuid(),
                                 .title = baseOf(folder),
                                 .author = "本地图片集",
                                 .format = "画册",
                                 .total = static_cast<std::int64_t>(images.size()),
                                 .page = 1,
                                 .addedAt = nowTimestamp()}};
      book.source = folder;
      book.originPath = folder;
      // Pages are numbered from 1 in sorted order, so "a.jpg" and "b.png" become pages 1 and 2.
      for (std::size_t i = 0; i < images.size(); ++i) {
        book.pages.push_back(StoredPage{.path = joinPath(folder, images[i]),
                                        .number = static_cast<std::int64_t>(i + 1)});
      }
      if (auto added = addBookLocked(std::move(book), "", walk.options, walk.unnamedFolder);
          !added) {
        walk.error(name, added.error().message);
      } else {
        walk.origins.insert(folder);
        ++walk.summary.added;
      }
    }
  }

  // Only folders and documents are walked further; images already belong to the folder's picture
  // book, so none becomes a work of its own here.
  for (const FolderEntry& entry : *entries) {
    if (isPassedOver(entry)) continue;
    bool document =
        entry.kind == EntryKind::File && isDocumentExtension(toLower(extensionOf(entry.name)));
    if (entry.kind == EntryKind::Folder || document) {
      // listed is true because the folder is resolved and links were dropped by isPassedOver, so
      // the joined path is already resolved.
      walkLocked(walk, joinPath(folder, entry.name), depth + 1, true);
    }
  }
}

void Library::importFileLocked(ImportWalk& walk, const std::string& chosen, const std::string& name,
                               const struct stat& info) {
  const std::string_view writtenExtension = extensionOf(chosen);
  const std::string extension = toLower(writtenExtension);
  bool image = isImageExtension(extension);
  // Files of other types are counted as skipped, not as errors.
  if (!image && !isDocumentExtension(extension)) {
    ++walk.summary.skipped;
    return;
  }
  if (walk.origins.contains(chosen)) {
    ++walk.summary.skipped;
    return;
  }

  std::string id = newUuid();
  // The final folder is only computed here, to name the copy; it is not created.
  auto directory = bookDirectory(id);
  if (!directory) return walk.error(name, directory.error().message);
  auto staging = stageWorkFolderLocked(id);
  if (!staging) return walk.error(name, staging.error().message);
  // The work names its copy where it will be once the catalog holding the work is saved.
  std::string copy = joinPath(*directory, id + extension);
  // The bytes go into the staging folder under the id and the lowercased extension, so "Notes.PDF"
  // is copied as "<id>.pdf".
  if (auto copied = copyFile(chosen, joinPath(*staging, id + extension)); !copied) {
    return walk.error(name, copied.error().message);
  }

  std::string title = baseOf(chosen);
  // The written extension is cut by its own length, so "Notes.PDF" gives the title "Notes".
  title.resize(title.size() - writtenExtension.size());
  StoredBook book{BookFields{.id = id,
                             .title = std::move(title),
                             .author = "本地导入",
                             .format = image ? "画册" : upperAscii(extension.substr(1)),
                             .total = image ? 1 : 0,
                             .page = 1,
                             .addedAt = nowTimestamp(),
                             .size = static_cast<std::int64_t>(info.st_size)}};
  book.source = copy;
  book.originPath = chosen;
  if (image) book.pages.push_back(StoredPage{.path = copy, .number = 1});
  if (auto added = addBookLocked(std::move(book), "", walk.options, walk.unnamedFolder); !added) {
    return walk.error(name, added.error().message);
  }
  // Recording the origin only after adding makes a second mention of the same path in one call
  // count as skipped.
  walk.origins.insert(chosen);
  ++walk.summary.added;
}

// Sets a work's category and series, stages its folder and appends it to state.books without
// saving. A page index is written into the staging folder, so the work's folder becomes final only
// at the next save.
Status Library::addBookLocked(StoredBook book, std::string_view seriesName,
                              const ImportOptions& options, std::string_view unnamedFolder) {
  // A category in the options overrides the work's own; otherwise a top category the work has is
  // kept and any other is replaced by inferCategory.
  if (!options.Category.empty()) {
    book.category = options.Category;
  } else if (!isTopCategory(book.category)) {
    book.category = inferCategory(book);
  }
  std::string name = automaticSeriesName(book, seriesName, unnamedFolder);
  // With HasSeriesID the options decide even when SeriesID is empty, which leaves the work without
  // a series.
  if (options.HasSeriesID) {
    book.seriesId = options.SeriesID;
  } else if (!book.seriesId && !name.empty()) {
    // A guessed name that is not a valid series name just leaves the work without a series.
    if (auto series = ensureSeriesLocked(book.category, name)) book.seriesId = series->id;
  }
  // Staging comes before writeIndex so that writeBookIndex, through workFolderLocked, writes the
  // index into the staging folder rather than under books/.
  if (auto staging = stageWorkFolderLocked(book.id); !staging) {
    return std::unexpected(staging.error());
  }
  // Only works with pages get a page index.
  if (!book.pages.empty()) {
    if (auto written = writeIndex(book); !written) return written;
  }
  state.books.push_back(std::move(book));
  return {};
}

}  // namespace vellora::library
