/*
 * Path and file helpers over POSIX calls. Paths are cleaned by text alone, without asking the file
 * system: cleanPath drops empty and "." elements and folds "..", and dirOf, joinPath and
 * absolutePath build on it. Whole-file reads stop at a byte limit, and writes loop until every
 * byte is out. Copies use copy_file_range and fall back to read and write. makeDirectories makes
 * missing parents by recursion and gives each folder it creates mode 0755.
 */
#include "common/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace vellora {

namespace {

// True when no element is empty, "." or "..", so cleaning would change nothing. Stored paths are
// nearly always clean, and saving the catalog cleans two per work.
bool isClean(std::string_view path) {
  // "/" alone is clean, though the loop below would see an empty element after its slash and call
  // it dirty.
  if (path == "/") return true;
  std::size_t start = path.starts_with('/') ? 1 : 0;
  // The `<=` lets a trailing slash give a last empty element, so "a/" counts as not clean.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  if (isClean(path)) return std::string(path);
  bool rooted = path.starts_with('/');
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Split as in isClean: "a//b/" gives "a", "", "b", "", and the empty parts are dropped.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    // ".." removes the part before it unless that part is itself an unresolved "..". A relative
    // path keeps ".." that it cannot fold, so "../a/../.." becomes "../..", while "/a/../../b"
    // becomes "/b".
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
        continue;
      }
      if (rooted) continue;  // ".." at the root stays at the root
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  // A path that folds away entirely, like "a/..", becomes ".".
  return out.empty() ? "." : out;
}

std::string dirOf(std::string_view path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // The slash is kept so that a file directly under the root gives "/": "/x" gives "/", and "a/b/"
  // gives "a/b".
  return cleanPath(path.substr(0, slash + 1));
}

std::string baseOf(std::string_view path) {
  // Trailing slashes are ignored, so "a/b/" gives "b" and "///" gives "/".
  if (path.empty()) return ".";
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  if (path == "/") return "/";
  std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Joined, then cleaned: ("a/b", "../c") gives "a/c", and a rooted second part is simply appended,
// so ("a", "/b") gives "a/b". Two empty parts give "", not ".".
std::string joinPath(std::string_view first, std::string_view second) {
  if (first.empty() && second.empty()) return "";
  if (first.empty()) return cleanPath(second);
  if (second.empty()) return cleanPath(first);
  std::string joined(first);
  joined += '/';
  joined += second;
  return cleanPath(joined);
}

Result<std::string> absolutePath(std::string_view path) {
  if (isAbsolute(path)) return cleanPath(path);
  std::error_code error;
  std::filesystem::path current = std::filesystem::current_path(error);
  // A relative path is resolved against the current working folder; failing to read it is reported
  // under "getwd" with no path.
  if (error) return std::unexpected(Error::fromSystem("getwd", "", error));
  return joinPath(current.string(), path);
}

Result<std::string> readFile(const std::string& path, std::size_t limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(Error::fromErrno("open", path, errno));
  auto tooLarge = [&] {
    ::close(fd);
    return fail(path + ": larger than " + std::to_string(limit) + " bytes");
  };
  std::string bytes;
  struct stat info {};
  // The size from fstat only rejects early and reserves space. It may be 0 or outdated, so the
  // loop checks the bytes actually read against the limit as well.
  if (::fstat(fd, &info) == 0 && info.st_size > 0) {
    if (static_cast<std::uint64_t>(info.st_size) > limit) return tooLarge();
    bytes.reserve(static_cast<std::size_t>(info.st_size));
  }
  char buffer[1 << 16];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      return std::unexpected(Error::fromErrno("read", path, error));
    }
    // The subtraction cannot wrap, because bytes.size() never exceeds limit here. With limit 100,
    // 90 bytes held and 20 more read, 20 > 10 fails.
    if (static_cast<std::size_t>(got) > limit - bytes.size()) return tooLarge();
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

Status writeAll(int fd, std::string_view bytes, const std::string& path) {
  // Short writes resume from where they stopped, and EINTR retries the same bytes.
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error::fromErrno("write", path, errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Status writeFile(const std::string& path, std::string_view bytes) {
  // The file is truncated in place, so a failure midway leaves it partly written.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(Error::fromErrno("open", path, errno));
  Status written = writeAll(fd, bytes, path);
  // A failed close is reported only when the writes succeeded, so the first error is the one
  // returned.
  if (::close(fd) != 0 && written)
    written = std::unexpected(Error::fromErrno("close", path, errno));
  return written;
}

std::chrono::system_clock::time_point modificationTime(const struct stat& info) {
  // Keeps the nanoseconds of st_mtim; duration_cast truncates them if the clock's tick is coarser.
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(info.st_mtim.tv_sec) +
          std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
}

namespace {

// The kernel copies without passing the bytes through user space; read and write are the fallback
// for file systems that refuse (copy_file_range across some mounts).
Status copyBytes(int from, int to, const std::string& source, const std::string& destination) {
  bool kernelCopy = true;
  char buffer[1 << 17];
  for (;;) {
    ssize_t copied = 0;
    if (kernelCopy) {
      // Asks for up to 1 GiB per call and loops until copy_file_range returns 0 at the end of the
      // source.
      copied = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
      if (copied < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP ||
                         errno == EINVAL || errno == EPERM)) {
        // After the first refusal, every later round uses read and write.
        kernelCopy = false;
        continue;
      }
    } else {
      copied = ::read(from, buffer, sizeof buffer);
      if (copied > 0) {
        auto written =
            writeAll(to, std::string_view(buffer, static_cast<std::size_t>(copied)), destination);
        if (!written) return written;
      }
    }
    // In both modes 0 means the source is exhausted, and EINTR just loops.
    if (copied == 0) return {};
    if (copied < 0 && errno != EINTR) {
      return std::unexpected(Error::fromErrno(kernelCopy ? "copy" : "read", source, errno));
    }
  }
}

}  // namespace

Status setAside(const std::string& path) {
  auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  // The new name is "<path>.damaged-<milliseconds since the epoch>", so repeated set-asides of one
  // path rarely share a name.
  std::string aside = path + ".damaged-" + std::to_string(now.count());
  if (std::rename(path.c_str(), aside.c_str()) != 0) {
    return std::unexpected(Error::fromErrno("rename", path, errno));
  }
  return {};
}

Status copyFile(const std::string& source, const std::string& destination) {
  // Opening a pipe for reading blocks until a writer comes; non-blocking, it opens at once and is
  // then refused for what it is.
  int from = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (from < 0) return std::unexpected(Error::fromErrno("open", source, errno));
  struct stat info {};
  if (::fstat(from, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(from);
    return fail("not a regular file: " + source);
  }
  // Regular files ignore O_NONBLOCK, but the copy loop should not depend on that.
  ::fcntl(from, F_SETFL, ::fcntl(from, F_GETFL) & ~O_NONBLOCK);
  int to = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (to < 0) {
    int error = errno;
    ::close(from);
    return std::unexpected(Error::fromErrno("open", destination, error));
  }
  Status copied = copyBytes(from, to, source, destination);
  // As in writeFile, a failed close of the destination counts only when the copy itself succeeded.
  if (::close(to) != 0 && copied)
    copied = std::unexpected(Error::fromErrno("close", destination, errno));
  ::close(from);
  return copied;
}

namespace {

// mkdir's mode passes through the umask, so a folder made here gets its mode set again: the
// program's folders are 0755 under any umask. 0 or the failure's errno.
int makeFolder(const std::string& folder) {
  constexpr mode_t kFolderMode = 0755;
  if (::mkdir(folder.c_str(), kFolderMode) != 0) return errno;
  // chmod runs only after mkdir succeeded, so folders that already exist keep their mode.
  if (::chmod(folder.c_str(), kFolderMode) != 0) return errno;
  return 0;
}

}  // namespace

Status makeDirectories(const std::string& path) {
  // The common case, one new folder in an existing one, takes a single mkdir.
  std::string folder = cleanPath(path);
  int error = makeFolder(folder);
  // ENOENT means a parent is missing. The parents are made first, then this folder is tried once
  // more: for "a/b" with no "a", mkdir "a" runs, then mkdir "a/b".
  if (error == ENOENT) {
    std::string parent = dirOf(folder);
    // dirOf returns its argument only for "/" and ".", which ends the recursion there.
    if (parent == folder) return std::unexpected(Error::fromErrno("mkdir", folder, error));
    if (auto made = makeDirectories(parent); !made) return made;
    error = makeFolder(folder);
  }
  // EEXIST counts as success only when a folder stands there, which also covers another process
  // making it first; a file there gives ENOTDIR.
  if (error == EEXIST) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
    return std::unexpected(Error::fromErrno("mkdir", folder, ENOTDIR));
  }
  if (error != 0) return std::unexpected(Error::fromErrno("mkdir", folder, error));
  return {};
}

bool exists(const std::string& path) {
  struct stat info {};
  // stat follows links, so a link to nothing counts as missing.
  return ::stat(path.c_str(), &info) == 0;
}

std::string_view extensionOf(std::string_view path) {
  // Returns the last "." of the final element, dot included: "a/b.tar.gz" gives ".gz", "a.b/c"
  // gives "", and ".bashrc" gives ".bashrc".
  for (std::size_t i = path.size(); i > 0; --i) {
    if (path[i - 1] == '/') return {};
    if (path[i - 1] == '.') return path.substr(i - 1);
  }
  return {};
}

}  // namespace vellora
