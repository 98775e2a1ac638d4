#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"

namespace vellora::assets {

// One web request as the shells hand it over: the method, the percent-decoded path without the
// query string, and the headers.
struct HttpRequest {
  std::string method = "GET";
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;

  // The first header of that name, compared without regard to case; "" when there is none.
  std::string_view header(std::string_view name) const;
};

// Bytes that an answer reads as it is sent, with the time they last changed: a file on disk, or an
// archive entry inflated on demand. Shared by the copies of a body, so reads must be thread-safe.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  virtual std::chrono::system_clock::time_point modified() const = 0;
  // Copies up to `capacity` bytes from `offset` into `buffer`. Fewer mean "ask again from there";
  // 0 means the bytes ended early. Fails when they cannot be read or turn out damaged.
  virtual Result<std::size_t> read(std::uint64_t offset, char* buffer,
                                   std::size_t capacity) const = 0;
};

// What tells one version of a file from another: a file replaced or rewritten changes at least one.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  std::uint64_t size = 0;
  std::chrono::system_clock::time_point modified;

  bool operator==(const FileIdentity&) const = default;
};

// A regular file opened for reading, with what its answers need; closed with the last reference.
class OpenFile final : public ByteSource {
 public:
  // Fails for anything that is not a regular file (folders, devices, pipes).
  static Result<std::shared_ptr<const OpenFile>> open(const std::string& path);
  ~OpenFile() override;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  int descriptor() const { return fd_; }
  const FileIdentity& identity() const { return identity_; }
  std::uint64_t size() const override { return identity_.size; }
  std::chrono::system_clock::time_point modified() const override { return identity_.modified; }
  Result<std::size_t> read(std::uint64_t offset, char* buffer, std::size_t capacity) const override;

 private:
  OpenFile(int fd, FileIdentity identity) : fd_(fd), identity_(identity) {}
  int fd_;
  FileIdentity identity_;
};

// An answer's body: text, and ranges of byte sources read on demand, so that a book file or an
// archive entry is never held whole. Sources are released when the last copy of the body goes.
class ResponseBody {
 public:
  ResponseBody() = default;
  explicit ResponseBody(std::string text);

  void appendText(std::string text);
  // Bytes that live as long as the program (the embedded front-end files): not copied.
  void appendStatic(std::string_view bytes);
  void appendRange(std::shared_ptr<const ByteSource> source, std::uint64_t offset,
                   std::uint64_t length);

  std::uint64_t size() const { return size_; }
  // Copies up to `capacity` bytes of the body from `offset` into `buffer`; 0 at the end. Read in
  // rising offsets, a source inflated on demand never has to start over.
  Result<std::size_t> read(std::uint64_t offset, char* buffer, std::size_t capacity) const;

  // The one range of one file that is the whole body, if that is what it is: a shell may then send
  // it from the file with sendfile.
  struct FileRange {
    const OpenFile* file;
    std::uint64_t offset;
    std::uint64_t length;
  };
  std::optional<FileRange> wholeFileRange() const;

 private:
  struct Part {
    std::string text;
    std::string_view bytes;                    // static bytes, when `text` is empty
    std::shared_ptr<const ByteSource> source;  // null for a text part
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
  };
  std::vector<Part> parts_;
  std::uint64_t size_ = 0;
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  ResponseBody body;

  // Sets a header, replacing one of the same name.
  void setHeader(std::string_view name, std::string value);
  std::string_view header(std::string_view name) const;
  void removeHeader(std::string_view name);

  // A plain-text answer: the text and a line feed.
  static HttpResponse text(int status, std::string_view message);
};

// HTTP dates (IMF-fixdate, also RFC 850 and asctime when reading), whole seconds.
std::string formatHttpDate(std::chrono::system_clock::time_point time);
std::optional<std::chrono::sys_seconds> parseHttpDate(std::string_view text);

// Answers a request for the bytes of a file or an archive entry, keyed on their modification time:
// ranges, several ranges as multipart/byteranges, and the conditional requests on
// If-Modified-Since, If-Unmodified-Since and If-Range. `response` carries the headers already set
// (Content-Type among them), which a 304 answer drops again as HTTP wants.
HttpResponse serveBytes(const HttpRequest& request, std::shared_ptr<const ByteSource> source,
                        HttpResponse response);

}  // namespace vellora::assets
