#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/json.h"
#include "library/names.h"
#include "library/records.h"

namespace vellora::library {

inline constexpr std::string_view kDefaultAssetPrefix = "/__vellora/book";
inline constexpr std::string_view kInvalidBookId = "无效的作品标识。";
inline constexpr std::string_view kInvalidIndexPath = "无效的作品索引。";
inline constexpr std::string_view kUnreadableCatalog = "书库记录无法读取，已保留备份：";
inline constexpr std::string_view kIncompatibleCatalog = "书库格式不兼容，请使用新的资料目录。";

// The user's book library: the catalog "library.json" in the library root, kept whole in memory,
// and one folder per work under "books". Every change is written back before the operation that
// made it returns. One mutex serialises all operations; the inner operations (lower case) expect
// it held.
class Library {
 public:
  static Result<std::unique_ptr<Library>> New(std::string_view root,
                                              std::string_view assetPrefix = {});

  // Loads the catalog (or starts an empty one), resolves the works' files and saves. Called once.
  Result<library::Snapshot> Initialize(const std::string& catalogDir);
  library::Snapshot Snapshot();
  const std::string& Root() const { return root; }

 private:
  friend struct LibraryInternals;  // lets tests drive the inner operations

  Library(std::string root, std::string assetPrefix, Collator collator);

  Status loadLocked();
  Status resolveBookFilesLocked(StoredBook& book);
  void backupCorruptFile() const;

  Result<std::string> bookDirectory(std::string_view id) const;
  bool isBookPath(std::string_view id, std::string_view path) const;
  Result<std::string> indexPath(std::string_view id, std::string_view path) const;
  // Writes the JSON text `record` as the work's index file `name`; the book-relative path back.
  Result<std::string> writeBookIndex(std::string_view id, std::string_view name,
                                     std::string_view record);
  Status writeIndex(StoredBook& book);
  Status saveLocked();
  library::Snapshot snapshotLocked() const;
  BookSummary summary(const StoredBook& book) const;
  std::string assetURL(std::string_view id, std::string_view kind,
                       std::optional<std::size_t> page = std::nullopt) const;
  Result<Series> ensureSeriesLocked(std::string_view category, std::string_view name);

  std::mutex mu;
  const std::string root;
  const std::string file;
  const std::string assetPrefix;
  libraryDiskState state;
  const Collator collator;
};

// Reads a JSON file into a record; a leading UTF-8 byte-order mark is skipped and unknown keys are
// ignored.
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
