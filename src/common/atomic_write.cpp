#include "common/atomic_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "common/claim.h"
#include "common/files.h"
#include "common/random.h"

namespace vellora {
namespace {

// A sweeper that removed a new temporary file before it was claimed is rare; twice in a row rarer.
constexpr int kCreateAttempts = 8;

// Makes the rename itself durable. The new content is already in place when this runs, so a
// failure here is not reported as a failed write.
void syncFolder(const std::string& path) {
  int fd = ::open(dirOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// "<name>.<uuid>.tmp", as WriteAtomicWith names its temporary files.
bool isTemporaryName(std::string_view name) {
  constexpr std::string_view kSuffix = ".tmp";
  constexpr std::size_t kUuidLength = 36;
  if (!name.ends_with(kSuffix) || name.size() < kUuidLength + kSuffix.size() + 2) return false;
  std::string_view uuid = name.substr(name.size() - kSuffix.size() - kUuidLength, kUuidLength);
  if (name[name.size() - kSuffix.size() - kUuidLength - 1] != '.') return false;
  for (std::size_t i = 0; i < uuid.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    char c = uuid[i];
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    if (dash ? c != '-' : !hex) return false;
  }
  return true;
}

// A new temporary file for `path`, open for writing and claimed, with its name.
Result<std::pair<int, std::string>> createTemporary(const std::string& path, unsigned mode) {
  std::string temporary;
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    temporary = path + "." + newUuid() + ".tmp";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return std::unexpected(Error::fromErrno("open", temporary, errno));
    if (claimOpened(fd)) return std::pair{fd, temporary};
    ::close(fd);
  }
  return std::unexpected(Error::fromErrno("open", temporary, ENOENT));
}

}  // namespace

Status WriteAtomic(const std::string& path, std::string_view bytes, unsigned mode) {
  return WriteAtomicWith(path, mode, [bytes](int fd, const std::string& temporary) {
    return writeAll(fd, bytes, temporary);
  });
}

Status WriteAtomicWith(const std::string& path, unsigned mode, const AtomicWriter& write) {
  auto created = createTemporary(path, mode == 0 ? 0644 : mode);
  if (!created) return std::unexpected(created.error());
  auto [fd, temporary] = std::move(*created);

  Status written = write(fd, temporary);
  if (written && ::fsync(fd) != 0) {
    written = std::unexpected(Error::fromErrno("sync", temporary, errno));
  }
  // Renamed while still open, so that the claim lasts until the file has its final name. The
  // bytes are synced already: closing can report nothing more.
  if (written && ::rename(temporary.c_str(), path.c_str()) != 0) {
    written = std::unexpected(Error::fromErrno("rename", temporary + " " + path, errno));
  }
  if (!written) ::unlink(temporary.c_str());
  ::close(fd);
  if (!written) return written;
  syncFolder(path);
  return {};
}

void removeAbandonedTemporaries(const std::string& folder) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return;
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir.get())) {
    if (isTemporaryName(entry->d_name)) names.emplace_back(entry->d_name);
  }
  for (const std::string& name : names) {
    std::string path = joinPath(folder, name);
    if (auto claim = Claim::Abandoned(path)) ::unlink(path.c_str());
  }
}

}  // namespace vellora
