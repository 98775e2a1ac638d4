#include "common/claim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "common/files.h"

namespace vellora {
namespace {

// A sweeper that claimed a new file or folder first has removed it by the time it lets go.
constexpr int kCreateAttempts = 8;

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

Claim::Claim(Claim&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Claim& Claim::operator=(Claim&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Claim::~Claim() {
  if (fd_ >= 0) ::close(fd_);
}

bool claimOpened(int fd) {
  while (::flock(fd, LOCK_EX) != 0) {
    // Without such locks nothing is ever swept, so the file is as good as claimed.
    if (errno != EINTR) return true;
  }
  struct stat info {};
  return ::fstat(fd, &info) != 0 || info.st_nlink > 0;
}

Result<Claim> Claim::NewFolder(const std::string& path) {
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    if (auto made = makeDirectories(path); !made) return std::unexpected(made.error());
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) continue;
    if (fd < 0) return std::unexpected(Error::fromErrno("open", path, errno));
    if (claimOpened(fd)) return Claim(fd);
    ::close(fd);
  }
  return std::unexpected(Error::fromErrno("mkdir", path, ENOENT));
}

std::optional<Claim> Claim::Abandoned(const std::string& path) {
  struct stat before {};
  if (::lstat(path.c_str(), &before) != 0) return std::nullopt;
  int flags = O_CLOEXEC | O_NOFOLLOW;
  if (S_ISDIR(before.st_mode)) {
    flags |= O_RDONLY | O_DIRECTORY;
  } else if (S_ISREG(before.st_mode)) {
    // Some file systems lock only what is open for writing.
    flags |= O_RDWR;
  } else {
    return std::nullopt;
  }
  int fd = ::open(path.c_str(), flags);
  if (fd < 0) return std::nullopt;
  Claim claim(fd);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return std::nullopt;
  // The owner may have renamed it (a finished atomic write) or a new one may stand in its place:
  // only what is still at `path` is taken.
  struct stat opened {};
  struct stat now {};
  if (::fstat(fd, &opened) != 0 || ::lstat(path.c_str(), &now) != 0 || !sameFile(opened, now)) {
    return std::nullopt;
  }
  return claim;
}

}  // namespace vellora
