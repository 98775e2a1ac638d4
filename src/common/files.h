#pragma once

#include <sys/stat.h>

#include <chrono>
#include <limits>
#include <string>
#include <string_view>

#include "common/error.h"

namespace vellora {

// Lexical path rules of the platform. They never touch the file system, so stored paths compare
// the same way whether or not their files exist.

// "." and ".." resolved, doubled and trailing separators removed; "" becomes ".".
std::string cleanPath(std::string_view path);
// Everything before the last element, cleaned ("." when there is no folder part).
std::string dirOf(std::string_view path);
// The last element, trailing separators ignored ("." for "", "/" for "/").
std::string baseOf(std::string_view path);
// The non-empty parts joined with "/" and cleaned; "" when all are empty.
std::string joinPath(std::string_view first, std::string_view second);
inline bool isAbsolute(std::string_view path) { return path.starts_with('/'); }
// `path` made absolute against the working directory and cleaned.
Result<std::string> absolutePath(std::string_view path);
// The extension of the last element, with its dot ("" when there is none).
std::string_view extensionOf(std::string_view path);

// Files.

// The whole file, or the file system's error. A file larger than `limit` bytes (looked at before
// and while reading, as it may grow) is refused unread: the bound of every parser that reads one.
Result<std::string> readFile(const std::string& path,
                             std::size_t limit = std::numeric_limits<std::size_t>::max());
// Writes all of `bytes` to an open descriptor; `path` names it in the error.
Status writeAll(int fd, std::string_view bytes, const std::string& path);
// Creates or truncates the file (0644) and writes `bytes`: for files that replace nothing, where
// an atomic write buys nothing.
Status writeFile(const std::string& path, std::string_view bytes);
// Copies a regular file's bytes to `destination` (created or truncated, 0644) in one stream.
// Anything else (a pipe, a socket, a device) is refused without waiting on it.
Status copyFile(const std::string& source, const std::string& destination);
// Renames a damaged file to "<path>.damaged-<Unix milliseconds>": its bytes stay exactly as they
// were for whoever looks into them, and the name is free for the next write.
Status setAside(const std::string& path);
// Creates the folder and its missing parents with mode 0755 whatever the umask; an existing folder
// is fine.
Status makeDirectories(const std::string& path);
// Whether anything exists at `path`, links followed.
bool exists(const std::string& path);
// The modification time a file's status gives.
std::chrono::system_clock::time_point modificationTime(const struct stat& info);

}  // namespace vellora
