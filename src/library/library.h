#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "common/claim.h"
#include "common/error.h"
#include "common/json.h"
#include "library/annotations.h"
#include "library/names.h"
#include "library/reader_preferences.h"
#include "library/records.h"

namespace vellora::library {

inline constexpr std::string_view kInvalidBookId = "无效的作品标识。";
inline constexpr std::string_view kInvalidIndexPath = "无效的作品索引。";
inline constexpr std::string_view kUnreadableCatalog = "书库记录无法读取，已保留备份：";
inline constexpr std::string_view kIncompatibleCatalog = "书库格式不兼容，请使用新的资料目录。";
inline constexpr std::string_view kBookNotFound = "找不到这本作品，可能已从书库移除。";
inline constexpr std::string_view kSeriesNotFound = "找不到这个子分类。";
inline constexpr std::string_view kInvalidImportCategory = "请选择有效的一级分类。";
inline constexpr std::string_view kImportSeriesMismatch = "导入的系列与一级分类不匹配。";
inline constexpr std::string_view kInvalidBookmarkName = "书签名称需要 1–80 个字。";
inline constexpr std::string_view kInvalidWorkCategory = "一级分类必须是杂志、漫画或书籍。";
inline constexpr std::string_view kSeriesOutsideCategory = "所选子分类不属于这个顶层分类。";
inline constexpr std::string_view kDuplicateSeries = "这个分类下已有同名子分类。";
inline constexpr std::string_view kInvalidCover = "封面数据无效。";
inline constexpr std::string_view kAssetMissing = "资源不存在。";
inline constexpr std::string_view kTranslationMismatch = "译文页数或结构与作品不匹配。";
inline constexpr std::string_view kInvalidIssueId = "无效的期刊标识";

// The user's book library: the catalog "library.json" in the library root, kept whole in memory,
// and one folder per work under "books". Every change is written back before the operation that
// made it returns. One mutex serialises all operations; the inner operations (lower case) expect
// it held.
class Library {
 public:
  // `assetPrefix` is where the content server answers for book files; the library writes its URLs
  // below it.
  static Result<std::unique_ptr<Library>> New(std::string_view root, std::string_view assetPrefix);

  // Loads the catalog (or starts an empty one), resolves the works' files and saves. Called once.
  // A catalog that loads also clears what a killed earlier run left in the root (see
  // removeLeftoversLocked).
  Result<library::Snapshot> Initialize(const std::string& catalogDir);
  library::Snapshot Snapshot();
  const std::string& Root() const { return root; }

  // Import: files are copied into their work's folder, image folders and issues referenced.
  Result<ImportResult> ImportPaths(const std::vector<std::string>& paths,
                                   const ImportOptions& options);
  // Imports every entry of the folder `incoming` as a chosen path, however many there are, once
  // the options are accepted and the folder moved to `destination`, where the works that read
  // their files in place (image folders, issues) find them. A refusal leaves the folder where it
  // was. The entries were chosen on their own: the folder holding them names no series.
  Result<ImportResult> ImportFolderContents(const std::string& incoming,
                                            const std::string& destination,
                                            const ImportOptions& options);

  // Queries.
  Result<BookSummary> Summary(std::string_view id);
  Result<BookDetail> Detail(std::string_view id);
  Result<BookMeta> GetBookMeta(std::string_view id);
  bool HasBook(std::string_view id);
  // The files and folders below `folder` that works read (their source and pages), so that
  // whatever else lies there can be deleted: a copied document's origin is only a record.
  std::vector<std::string> PathsWithin(std::string_view folder);
  // The file behind a content-server URL: kind "source", "cover" or "page" with its position.
  Result<std::string> AssetPath(std::string_view id, std::string_view kind,
                                std::optional<std::int64_t> page = std::nullopt);

  // Edits. A change set is a JSON object; keys it does not hold stay as they are.
  Result<BookSummary> Update(std::string_view id, const json::Value& changes);
  Result<library::Snapshot> Remove(std::string_view id);
  Result<library::Snapshot> AddSeries(std::string_view category, std::string_view name);
  Result<library::Snapshot> RenameSeries(std::string_view seriesId, std::string_view name);
  Result<library::Snapshot> RemoveSeries(std::string_view seriesId);
  Result<library::Snapshot> Settings(const json::Value& changes);
  Result<BookSummary> SaveCover(std::string_view id, std::string_view dataUrl);

  // How a work is read (direction, spread offset, thumbnail strip), kept beside the catalog in
  // "reader-preferences.json"; removing the work drops its entry.
  Result<ReaderPreferences> ReaderPreferencesOf(std::string_view id);
  Result<ReaderPreferences> SetReaderPreferences(std::string_view id, const json::Value& changes);

  // Highlights and notes (annotations.cpp), kept beside the catalog in "annotations.json";
  // removing the work drops them.
  Result<std::vector<Annotation>> Annotations(std::string_view id);
  Result<Annotation> SaveAnnotation(std::string_view id, Annotation record);
  Status RemoveAnnotation(std::string_view id, std::string_view annotationId);
  Result<std::string> ExportAnnotations(std::string_view id);

  // Stores a downloaded translation, merged with the one the work already has.
  Status ApplyTranslation(std::string_view id, std::vector<TaskResultPage> pages,
                          std::int64_t taskId);

 private:
  friend struct LibraryInternals;  // lets tests drive the inner operations

  Library(std::string root, std::string assetPrefix, Collator collator);

  Status loadLocked();
  // What a run killed mid-work left in the root: folders of an import it never saved go, those of
  // works the loaded catalog names move into place, and temporary files no live writer holds go.
  void removeLeftoversLocked();
  // Reads the works' reader preferences; entries of works the catalog no longer holds are dropped.
  void loadReaderPreferencesLocked();
  // Reads the works' highlights and notes; those of works the catalog no longer holds are dropped.
  void loadAnnotationsLocked();
  Status resolveBookFilesLocked(StoredBook& book);
  void backupCorruptFile() const;

  Result<std::string> bookDirectory(std::string_view id) const;
  bool isBookPath(std::string_view id, std::string_view path) const;
  Result<std::string> indexPath(std::string_view id, std::string_view path) const;
  // The folder a new work's files go into, made on first use: a new work's folder is made in a
  // claimed folder of "import-staging" and moved into "books" only once a saved catalog names the
  // work, so that a crash leaves no folder that no work refers to.
  Result<std::string> stageWorkFolderLocked(std::string_view id);
  // Where the work's files are written now: its staged folder until it is in place.
  Result<std::string> workFolderLocked(std::string_view id) const;
  // After a save: the staged folders of works the catalog holds move into place, the rest go.
  void settleStagedLocked();
  // Writes the JSON text `record` as the work's index file `name`; the book-relative path back.
  Result<std::string> writeBookIndex(std::string_view id, std::string_view name,
                                     std::string_view record);
  Status writeIndex(StoredBook& book);
  // Writes the catalog, unless its text would be exactly `unlessEqualTo`.
  Status saveLocked(std::string_view unlessEqualTo = {});
  library::Snapshot snapshotLocked() const;
  BookSummary summary(const StoredBook& book) const;
  std::string assetURL(std::string_view id, std::string_view kind,
                       std::optional<std::size_t> page = std::nullopt) const;
  Result<Series> ensureSeriesLocked(std::string_view category, std::string_view name);
  // Where an update puts a work: its category and series after the change set, or the refusal.
  // May create the series the change set names.
  struct Placement {
    std::string category;
    std::optional<std::string> seriesId;
  };
  Result<Placement> resolvePlacementLocked(const StoredBook& book, const json::Value& changes);
  StoredBook* findBookLocked(std::string_view id);
  Result<StoredBook*> requireBookLocked(std::string_view id);

  // Import (import.cpp).
  struct ImportWalk;
  Status checkImportOptionsLocked(const ImportOptions& options) const;
  ImportWalk newImportWalkLocked(const ImportOptions& options) const;
  Result<ImportResult> finishImportLocked(ImportWalk& walk);
  // `listed`: the path is an entry of a folder being walked rather than a chosen path.
  void walkLocked(ImportWalk& walk, const std::string& path, int depth, bool listed);
  void importFolderLocked(ImportWalk& walk, const std::string& folder, const std::string& name,
                          int depth);
  void importFileLocked(ImportWalk& walk, const std::string& chosen, const std::string& name,
                        const struct stat& info);
  // `unnamedFolder`: the folder that the paths of an import of folder contents were chosen in,
  // whose name is no series name.
  Status addBookLocked(StoredBook book, std::string_view seriesName, const ImportOptions& options,
                       std::string_view unnamedFolder = {});

  // Issue catalog (issue_catalog.cpp).
  Status runIssueStepsLocked(const std::string& catalogDir);
  struct CatalogImport {
    std::int64_t added = 0;
    std::vector<std::string> errors;
  };
  Result<CatalogImport> importCatalogLocked(const std::string& catalogDir);
  Result<bool> importIssueLocked(const std::string& catalogDir, const std::string& issueFile);
  Status repairCatalogPaths(const std::string& catalogDir);
  void restoreCatalogEntries(StoredBook& book);

  std::mutex mu;
  const std::string root;
  const std::string file;
  const std::string assetPrefix;
  libraryDiskState state;
  // The catalog's text as loaded, kept only until `Initialize` has compared it with its own.
  std::string loadedCatalog;
  // The claimed folder of "import-staging" holding the folders of new works (`staged`, by id)
  // until a save moves them into place.
  std::string stagingRun;
  std::optional<Claim> stagingClaim;
  std::unordered_set<std::string> staged;
  const Collator collator;
  ReaderPreferencesFile readerPreferences;
  AnnotationsFile annotations;
};

// Size bounds of the files the library reads whole; JSON nesting is bounded by json::parse. A
// work's catalog record takes about 350 bytes, so the catalog's bound is some 750,000 works; a page
// index of the most pages a work may have (100,000) takes under 30 MiB.
inline constexpr std::size_t kMaxCatalogBytes = std::size_t{256} << 20;
inline constexpr std::size_t kMaxRecordFileBytes = std::size_t{64} << 20;

// Reads a JSON file of at most kMaxRecordFileBytes into a record (a page or translation index, an
// issue file); a leading UTF-8 byte-order mark is skipped and unknown keys are ignored.
Result<json::Value> readJSONValue(const std::string& path);
template <class T>
Status readJSON(const std::string& path, T& record) {
  auto value = readJSONValue(path);
  if (!value) return std::unexpected(value.error());
  auto decoded = json::decodeAs<T>(*value);
  if (!decoded) return std::unexpected(decoded.error());
  record = std::move(*decoded);
  return {};
}

}  // namespace vellora::library
