/*
 * Appends error records to a log file, one JSON object per line. Write takes the mutex and
 * swallows any exception; writeLocked then creates the directory, rotates the file once it has
 * reached kRotateSize, encodes the record and appends it. encodeRecord cuts each text field to a
 * code-point limit, stamps the local time and escapes characters that matter when the text is
 * embedded in a page or script. Rotation moves ".1" to ".2" and the live file to ".1", so the
 * rotated files are only those two names.
 */
#include "logger/error_logger.h"

#include <fcntl.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>

#include "common/files.h"
#include "common/text.h"

namespace vellora::logger {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kSourceLimit = 64;
constexpr std::size_t kMessageLimit = 1024;
constexpr std::size_t kNameLimit = 128;
constexpr std::size_t kStackLimit = 4096;

// Cuts to `limit` code points and marks the cut with "…"; ill-formed UTF-8 becomes U+FFFD first.
std::string cutToLimit(std::string_view value, std::size_t limit) {
  std::string valid = toValidUtf8(value);
  if (codePointCount(valid) <= limit) return valid;
  std::size_t offset = 0;
  // Each pass steps over one code point: its lead byte, then any continuation bytes (10xxxxxx).
  // With limit 2 and "aéb", 'a' moves offset to 1 and 'é' (two bytes) moves it to 3, so resize
  // keeps "aé".
  for (std::size_t kept = 0; kept < limit; ++kept) {
    do ++offset;
    while (offset < valid.size() && (static_cast<unsigned char>(valid[offset]) & 0xC0) == 0x80);
  }
  valid.resize(offset);
  return valid + "…";
}

// The log may be pasted into web pages and scripts by support, so the characters that could end a
// script element or a line in JavaScript are escaped as well.
std::string escapeForEmbedding(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
               (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// Keys in byte order of their names.
std::string encodeRecord(std::string_view source, std::string_view message, const Detail& detail) {
  json::Writer record;
  record.beginObject();
  if (!detail.ComponentStack.empty()) {
    record.field("componentStack", cutToLimit(detail.ComponentStack, kStackLimit));
  }
  record.field("message", cutToLimit(message, kMessageLimit));
  if (!detail.Meta.empty()) record.field("meta", json::Value(detail.Meta));
  if (!detail.Name.empty()) record.field("name", cutToLimit(detail.Name, kNameLimit));
  record.field("source", cutToLimit(source, kSourceLimit));
  if (!detail.Stack.empty()) record.field("stack", cutToLimit(detail.Stack, kStackLimit));
  record.field("ts", localTimeRfc3339(std::chrono::system_clock::now()));
  record.endObject();
  // '<', '>', '&' and U+2028/U+2029 can only occur inside strings of the encoded text, so escaping
  // them after encoding is exact.
  return escapeForEmbedding(record.take());
}

}  // namespace

std::string localTimeRfc3339(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  auto nanos = duration_cast<nanoseconds>(time.time_since_epoch()).count();
  std::time_t seconds = static_cast<std::time_t>(nanos / 1'000'000'000);
  long fraction = static_cast<long>(nanos % 1'000'000'000);
  // Division truncates toward zero, so times before the epoch need a borrow: -1.5 s gives seconds
  // -1 and fraction -500000000, which becomes seconds -2 and fraction 500000000.
  if (fraction < 0) {
    fraction += 1'000'000'000;
    --seconds;
  }
  std::tm local{};
  localtime_r(&seconds, &local);

  char text[64];
  std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  std::string out(text, length);
  if (fraction != 0) {
    char digits[16];
    std::snprintf(digits, sizeof digits, ".%09ld", fraction);
    std::string_view trimmed = digits;
    // Drops trailing zeros, so ".500000000" becomes ".5"; the fraction is non-zero, so at least
    // one digit stays.
    trimmed = trimmed.substr(0, trimmed.find_last_not_of('0') + 1);
    out += trimmed;
  }
  // tm_gmtoff is in seconds east of UTC: 19800 gives 330 minutes and "+05:30", and -5400 gives
  // "-01:30".
  long offset = local.tm_gmtoff / 60;
  if (offset == 0) return out + "Z";
  char zone[32];
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', std::labs(offset) / 60,
                std::labs(offset) % 60);
  return out + zone;
}

ErrorLogger::ErrorLogger(std::string directory)
    : dir(std::move(directory)), file(joinPath(dir, "app-errors.log")) {}

Status ErrorLogger::EnsureDir() const { return makeDirectories(dir); }

void ErrorLogger::Write(std::string_view source, std::string_view message, const Detail& detail) {
  std::lock_guard lock(mu);
  try {
    writeLocked(source, message, detail);
  } catch (...) {
    // A log that cannot be written must never take its caller down with it.
  }
}

void ErrorLogger::writeLocked(std::string_view source, std::string_view message,
                              const Detail& detail) {
  if (!EnsureDir()) return;
  rotateIfNeeded();
  std::string line = encodeRecord(source, message, detail) + "\n";
  // The file is opened for each record, so the next write after a rotation creates a new file.
  // O_APPEND puts each line at the end.
  int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  [[maybe_unused]] ssize_t ignored = ::write(fd, line.data(), line.size());
  ::close(fd);
}

void ErrorLogger::rotateIfNeeded() {
  std::error_code error;
  std::uintmax_t size = fs::file_size(file, error);
  // A missing file reports an error and is not rotated.
  if (error || size < kRotateSize) return;
  std::string older = file + ".1";
  // Any existing ".2" is replaced, so the oldest records are lost.
  if (fs::exists(older, error)) fs::rename(older, file + ".2", error);
  if (fs::exists(file, error)) fs::rename(file, older, error);
}

}  // namespace vellora::logger
