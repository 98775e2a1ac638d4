#include "translation/upload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "common/atomic_write.h"
#include "common/base64.h"
#include "common/files.h"

namespace vellora::translation {
namespace {

// Pages are read in slices of a multiple of three bytes, so their Base64 texts join up into the
// Base64 of the whole page.
constexpr std::size_t kSliceBytes = 3 * (std::size_t{256} << 10);
constexpr std::size_t kFlushBytes = std::size_t{1} << 20;
// Titles, names and ids are short; a longer text is not one this program wrote.
constexpr std::size_t kMaxShortText = std::size_t{1} << 20;
constexpr std::uint64_t kLargestSum = std::uint64_t{1} << 60;

class FileCloser {
 public:
  explicit FileCloser(int fd) : fd_(fd) {}
  ~FileCloser() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;

 private:
  int fd_;
};

// The quoted JSON text of a string, as the writer writes it.
std::string jsonText(std::string_view text) { return json::encode(std::string(text)); }

// Writes through a buffer of about a megabyte.
class Output {
 public:
  Output(int fd, const std::string& path) : fd_(fd), path_(path) {}

  Status put(std::string_view bytes) {
    buffer_.append(bytes);
    if (buffer_.size() < kFlushBytes) return {};
    return flush();
  }

  Status flush() {
    Status written = writeAll(fd_, buffer_, path_);
    buffer_.clear();
    return written;
  }

 private:
  int fd_;
  const std::string& path_;
  std::string buffer_;
};

// Appends the Base64 text of a page's content; `slice` is the reading buffer.
Status putPage(Output& out, const std::string& file, std::string& slice, std::stop_token stop) {
  // Opening a pipe for reading blocks until a writer comes; non-blocking, it opens at once and is
  // then refused for what it is.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(Error::fromErrno("open", file, errno));
  FileCloser closer(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(Error::fromErrno("stat", file, errno));
  if (!S_ISREG(info.st_mode)) return fail("not a regular file: " + file);
  for (;;) {
    if (stop.stop_requested()) return fail("upload preparation stopped");
    std::size_t filled = 0;
    while (filled < slice.size()) {
      ssize_t got = ::read(fd, slice.data() + filled, slice.size() - filled);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return std::unexpected(Error::fromErrno("read", file, errno));
      if (got == 0) break;
      filled += static_cast<std::size_t>(got);
    }
    if (filled > 0) {
      if (auto put = out.put(encodeBase64(std::string_view(slice.data(), filled))); !put) {
        return put;
      }
    }
    if (filled < slice.size()) return {};
  }
}

Status putPayload(Output& out, const pendingUploadPayload& header,
                  const std::vector<std::string>& files, std::stop_token stop) {
  std::string head = "{\"request_id\":" + jsonText(header.requestId) +
                     ",\"book_id\":" + jsonText(header.bookId) +
                     ",\"title\":" + jsonText(header.title) +
                     ",\"source_language\":" + jsonText(header.sourceLanguage) +
                     ",\"target_language\":" + jsonText(header.targetLanguage) + ",\"files\":[";
  if (auto put = out.put(head); !put) return put;
  std::string slice(kSliceBytes, '\0');
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string opening =
        std::string(i == 0 ? "" : ",") + "{\"name\":" + jsonText(baseOf(files[i])) + ",\"data\":\"";
    if (auto put = out.put(opening); !put) return put;
    if (auto put = putPage(out, files[i], slice, stop); !put) return put;
    if (auto put = out.put("\"}"); !put) return put;
  }
  if (auto put = out.put("]}"); !put) return put;
  return out.flush();
}

bool isBase64Character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/' || c == '=';
}

// Reads a file front to back through a buffer, for checking a pending file without holding it.
class Scanner {
 public:
  Scanner(int fd, const std::string& path) : fd_(fd), path_(path) {}

  // The next byte, or nothing at the end of the file or after a read failure.
  std::optional<char> next() {
    if (position_ == length_ && !fill()) return std::nullopt;
    return buffer_[position_++];
  }

  bool expect(std::string_view text) {
    for (char wanted : text) {
      if (next() != wanted) return false;
    }
    return true;
  }

  bool atEnd() { return !next() && !failure_; }

  // A JSON string as it stands in the file, quotes included, when it is one this program would
  // have written; the text it holds.
  std::optional<std::string> shortText() {
    std::string raw;
    if (next() != '"') return std::nullopt;
    raw += '"';
    for (;;) {
      auto c = next();
      if (!c || raw.size() > kMaxShortText) return std::nullopt;
      raw += *c;
      if (*c == '"') break;
      if (*c != '\\') continue;
      auto escaped = next();
      if (!escaped) return std::nullopt;
      raw += *escaped;
    }
    auto parsed = json::parse(raw);
    if (!parsed || !parsed->is_string()) return std::nullopt;
    std::string text = parsed->get<std::string>();
    if (jsonText(text) != raw) return std::nullopt;
    return text;
  }

  // Skips a run of Base64 characters (none needs escaping in JSON); the byte after it is next.
  void skipBase64() {
    for (;;) {
      if (position_ == length_ && !fill()) return;
      const char* start = buffer_.data() + position_;
      const char* end = buffer_.data() + length_;
      const char* other = std::find_if_not(start, end, isBase64Character);
      position_ += static_cast<std::size_t>(other - start);
      if (other != end) return;
    }
  }

  const std::optional<Error>& failure() const { return failure_; }

 private:
  bool fill() {
    if (failure_) return false;
    for (;;) {
      ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        failure_ = Error::fromErrno("read", path_, errno);
        return false;
      }
      position_ = 0;
      length_ = static_cast<std::size_t>(got);
      return got > 0;
    }
  }

  int fd_;
  const std::string& path_;
  std::array<char, std::size_t{1} << 16> buffer_{};
  std::size_t position_ = 0;
  std::size_t length_ = 0;
  std::optional<Error> failure_;
};

// Whether the file holds a payload exactly as `writePendingUpload` writes it; its work id then.
std::optional<std::string> canonicalBookId(Scanner& in) {
  std::optional<std::string> bookId;
  for (std::string_view key :
       {"request_id", "book_id", "title", "source_language", "target_language"}) {
    std::string lead = (key == "request_id" ? "{\"" : ",\"") + std::string(key) + "\":";
    if (!in.expect(lead)) return std::nullopt;
    auto text = in.shortText();
    if (!text) return std::nullopt;
    if (key == "book_id") bookId = std::move(text);
  }
  if (!in.expect(",\"files\":[")) return std::nullopt;
  auto after = in.next();
  if (after != ']') {
    for (;;) {
      if (after != '{' || !in.expect("\"name\":") || !in.shortText() ||
          !in.expect(",\"data\":\"")) {
        return std::nullopt;
      }
      in.skipBase64();
      if (!in.expect("\"}")) return std::nullopt;
      after = in.next();
      if (after == ']') break;
      if (after != ',') return std::nullopt;
      after = in.next();
    }
  }
  if (!in.expect("}") || !in.atEnd()) return std::nullopt;
  return bookId;
}

}  // namespace

void write(json::Writer& writer, const pendingUploadFile& file) {
  writer.beginObject();
  writer.field("name", file.name);
  writer.field("data", file.data);
  writer.endObject();
}

void write(json::Writer& writer, const pendingUploadPayload& payload) {
  writer.beginObject();
  writer.field("request_id", payload.requestId);
  writer.field("book_id", payload.bookId);
  writer.field("title", payload.title);
  writer.field("source_language", payload.sourceLanguage);
  writer.field("target_language", payload.targetLanguage);
  writer.field("files", payload.files);
  writer.endObject();
}

void decode(json::Decoder& decoder, const json::Value& value, pendingUploadFile& file) {
  if (!decoder.object(value)) return;
  decoder.field(value, "name", file.name);
  decoder.field(value, "data", file.data);
}

void decode(json::Decoder& decoder, const json::Value& value, pendingUploadPayload& payload) {
  if (!decoder.object(value)) return;
  decoder.field(value, "request_id", payload.requestId);
  decoder.field(value, "book_id", payload.bookId);
  decoder.field(value, "title", payload.title);
  decoder.field(value, "source_language", payload.sourceLanguage);
  decoder.field(value, "target_language", payload.targetLanguage);
  decoder.field(value, "files", payload.files);
}

Status assertUploadSize(const std::vector<std::string>& files) {
  // Sizes are added up to a bound where the Base64 length still fits in 64 bits; anything near it
  // is refused anyway.
  std::uint64_t sum = 0;
  long double approximate = 0;
  for (const std::string& file : files) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
      return std::unexpected(Error::fromErrno("stat", file, errno));
    }
    auto size = static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0));
    sum = std::min(sum + std::min(size, kLargestSum), kLargestSum);
    approximate += static_cast<long double>(size);
  }
  std::uint64_t encoded = (4 * sum + 2) / 3;
  if (encoded + kUploadEnvelopeBytes <= kMaxUploadBytes) return {};
  long double exactEncoded =
      sum < kLargestSum ? static_cast<long double>(encoded) : (4 * approximate + 2) / 3;
  double mebibytes = static_cast<double>((exactEncoded + kUploadEnvelopeBytes) / (1 << 20));
  double ceiling = static_cast<double>(kMaxUploadBytes >> 20);
  char message[256];
  std::snprintf(message, sizeof message, kUploadTooLarge, mebibytes, ceiling);
  return fail(message);
}

Status writePendingUpload(const std::string& path, const pendingUploadPayload& header,
                          const std::vector<std::string>& files, std::stop_token stop) {
  return WriteAtomicWith(path, 0600, [&](int fd, const std::string& temporary) {
    Output out(fd, temporary);
    return putPayload(out, header, files, stop);
  });
}

Result<PendingUpload> PendingUpload::open(const std::string& path) {
  PendingUpload upload;
  upload.path_ = path;
  upload.fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (upload.fd_ < 0) return std::unexpected(Error::fromErrno("open", path, errno));
  struct stat info {};
  if (::fstat(upload.fd_, &info) != 0) {
    return std::unexpected(Error::fromErrno("stat", path, errno));
  }

  Scanner scanner(upload.fd_, path);
  if (auto bookId = canonicalBookId(scanner)) {
    upload.bookId_ = std::move(*bookId);
    upload.size_ = static_cast<std::uint64_t>(info.st_size);
    return upload;
  }
  if (scanner.failure()) return std::unexpected(*scanner.failure());

  // Not written by this program's writer: read whole and encoded again, as the payload it holds.
  // No larger than the service would take.
  auto text = readFile(path, kMaxUploadBytes);
  if (!text) return std::unexpected(text.error());
  auto parsed = json::parse(*text);
  if (!parsed) return std::unexpected(parsed.error());
  auto payload = json::decodeAs<pendingUploadPayload>(*parsed);
  if (!payload) return std::unexpected(payload.error());
  upload.bookId_ = payload->bookId;
  upload.encoded_ = json::encode(*payload);
  upload.size_ = upload.encoded_->size();
  return upload;
}

PendingUpload::PendingUpload(PendingUpload&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      size_(other.size_),
      sent_(other.sent_),
      bookId_(std::move(other.bookId_)),
      encoded_(std::move(other.encoded_)),
      readFailure_(std::move(other.readFailure_)) {}

PendingUpload& PendingUpload::operator=(PendingUpload&& other) noexcept {
  if (this == &other) return *this;
  if (fd_ >= 0) ::close(fd_);
  path_ = std::move(other.path_);
  fd_ = std::exchange(other.fd_, -1);
  size_ = other.size_;
  sent_ = other.sent_;
  bookId_ = std::move(other.bookId_);
  encoded_ = std::move(other.encoded_);
  readFailure_ = std::move(other.readFailure_);
  return *this;
}

PendingUpload::~PendingUpload() {
  if (fd_ >= 0) ::close(fd_);
}

HttpBodySource PendingUpload::body() {
  sent_ = 0;
  readFailure_.reset();
  return HttpBodySource{.size = size_, .read = [this](char* buffer, std::size_t capacity) {
                          return read(buffer, capacity);
                        }};
}

Result<std::size_t> PendingUpload::read(char* buffer, std::size_t capacity) {
  auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, size_ - sent_));
  if (wanted == 0) return 0;
  if (encoded_) {
    std::memcpy(buffer, encoded_->data() + sent_, wanted);
    sent_ += wanted;
    return wanted;
  }
  for (;;) {
    ssize_t got = ::pread(fd_, buffer, wanted, static_cast<off_t>(sent_));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      readFailure_ = Error::fromErrno("read", path_, errno);
    } else if (got == 0) {
      // Cut short in place by something else: what was checked can no longer be sent whole.
      readFailure_ = Error{"read " + path_ + ": unexpected end of file"};
    } else {
      sent_ += static_cast<std::uint64_t>(got);
      return static_cast<std::size_t>(got);
    }
    return std::unexpected(*readFailure_);
  }
}

}  // namespace vellora::translation
