#include "common/atomic_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/files.h"
#include "common/random.h"

namespace vellora {
namespace {

// Makes the rename itself durable. The new content is already in place when this runs, so a
// failure here is not reported as a failed write.
void syncFolder(const std::string& path) {
  int fd = ::open(dirOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

Status WriteAtomic(const std::string& path, std::string_view bytes, unsigned mode) {
  return WriteAtomicWith(path, mode, [bytes](int fd, const std::string& temporary) {
    return writeAll(fd, bytes, temporary);
  });
}

Status WriteAtomicWith(const std::string& path, unsigned mode, const AtomicWriter& write) {
  if (mode == 0) mode = 0644;
  std::string temporary = path + "." + newUuid() + ".tmp";
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(Error::fromErrno("open", temporary, errno));

  Status written = write(fd, temporary);
  if (written && ::fsync(fd) != 0) {
    written = std::unexpected(Error::fromErrno("sync", temporary, errno));
  }
  if (::close(fd) != 0 && written)
    written = std::unexpected(Error::fromErrno("close", temporary, errno));
  if (written && ::rename(temporary.c_str(), path.c_str()) != 0) {
    written = std::unexpected(Error::fromErrno("rename", temporary + " " + path, errno));
  }
  if (!written) {
    ::unlink(temporary.c_str());
    return written;
  }
  syncFolder(path);
  return {};
}

}  // namespace vellora
