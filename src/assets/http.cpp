/*
 * Sends bytes over HTTP. OpenFile opens a regular file and reads it by offset; ResponseBody is a
 * list of parts, each owned text, static bytes or a range of a ByteSource, read as one stream by
 * offset; and serveBytes builds the answer for a source by checking If-Unmodified-Since,
 * If-Modified-Since, If-Range and Range in that order and then choosing 412, 304, 416, 206 with
 * one or many parts, or 200. Dates are written as IMF-fixdate and read in all three HTTP forms.
 * Header names are compared without regard to ASCII case.
 */
#include "assets/http.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>

#include "common/files.h"
#include "common/random.h"

namespace vellora::assets {
namespace {

// Only ASCII letters are folded; ranges::equal is false for texts of different lengths.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// Only spaces and tabs are trimmed, the blanks allowed around list items in a header.
std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// from_chars accepts a '-', so negatives are refused here; "+5", empty text and trailing
// characters fail the parse itself.
std::optional<std::int64_t> parseNonNegative(std::string_view text) {
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

// parseRanges gives every range a length of at least one, so contentRange's last byte never wraps
// below start.
struct ByteRange {
  std::uint64_t start;
  std::uint64_t length;

  // Start 0 and length 500 of a 1000-byte body give "bytes 0-499/1000".
  std::string contentRange(std::uint64_t size) const {
    return "bytes " + std::to_string(start) + "-" + std::to_string(start + length - 1) + "/" +
           std::to_string(size);
  }
};

enum class RangeError { Invalid, NoOverlap };

// A "Range" header against a body of `size` bytes: the ranges that overlap it, in the order given.
// Linear in the header, whose length the servers bound (a connection's 256 KiB of buffers in
// browser mode, WebKit's own limit in the window), so a request has at most some tens of thousands
// of parts, each checked against the size.
std::expected<std::vector<ByteRange>, RangeError> parseRanges(std::string_view header,
                                                              std::uint64_t size) {
  std::vector<ByteRange> ranges;
  // No header gives no ranges, which serveBytes answers with the whole body.
  if (header.empty()) return ranges;
  constexpr std::string_view kUnit = "bytes=";
  // The unit is matched exactly, case included; any other unit makes the header invalid.
  if (!header.starts_with(kUnit)) return std::unexpected(RangeError::Invalid);
  header.remove_prefix(kUnit.size());
  bool noOverlap = false;
  while (true) {
    std::size_t comma = header.find(',');
    std::string_view oneRange = trimBlanks(header.substr(0, comma));
    // Empty items are skipped, so "bytes=0-1,,5-" reads as two ranges.
    if (!oneRange.empty()) {
      std::size_t dash = oneRange.find('-');
      if (dash == std::string_view::npos) return std::unexpected(RangeError::Invalid);
      std::string_view first = trimBlanks(oneRange.substr(0, dash));
      std::string_view last = trimBlanks(oneRange.substr(dash + 1));
      if (first.empty()) {
        // "-N": the last N bytes. N = 0 asks for nothing, which no byte of the file can satisfy.
        auto suffix = parseNonNegative(last);
        if (last.empty() || !suffix) return std::unexpected(RangeError::Invalid);
        // A suffix longer than the body is cut to it: "-500" against 200 bytes gives start 0,
        // length 200.
        std::uint64_t length = std::min<std::uint64_t>(std::uint64_t(*suffix), size);
        if (length == 0) {
          noOverlap = true;
        } else {
          ranges.push_back({size - length, length});
        }
      } else {
        auto start = parseNonNegative(first);
        if (!start) return std::unexpected(RangeError::Invalid);
        std::optional<std::int64_t> end;
        if (!last.empty()) {
          end = parseNonNegative(last);
          // A reversed pair such as "5-3" is invalid; a missing end means up to the last byte.
          if (!end || *end < *start) return std::unexpected(RangeError::Invalid);
        }
        // A start past the body fails only this item: the header as a whole fails only when no
        // item overlaps.
        if (std::uint64_t(*start) >= size) {
          noOverlap = true;
        } else {
          // Against 1000 bytes, "100-" gives {100, 900} and "100-5000" stops at byte 999, giving
          // the same range.
          std::uint64_t stop =
              end ? std::min<std::uint64_t>(std::uint64_t(*end), size - 1) : size - 1;
          ranges.push_back({std::uint64_t(*start), stop - std::uint64_t(*start) + 1});
        }
      }
    }
    if (comma == std::string_view::npos) break;
    header.remove_prefix(comma + 1);
  }
  if (noOverlap && ranges.empty()) return std::unexpected(RangeError::NoOverlap);
  return ranges;
}

// HTTP dates hold whole seconds, so a modification time with a fraction would otherwise always
// compare as newer than the date the client was given.
std::chrono::sys_seconds wholeSeconds(std::chrono::system_clock::time_point time) {
  return std::chrono::floor<std::chrono::seconds>(time);
}

bool isGetOrHead(const HttpRequest& request) {
  return request.method == "GET" || request.method == "HEAD";
}

// Whether the file changed after an If-Unmodified-Since date: such a request must fail.
bool failsIfUnmodifiedSince(const HttpRequest& request,
                            std::chrono::system_clock::time_point modified) {
  std::string_view condition = request.header("If-Unmodified-Since");
  if (condition.empty()) return false;
  auto since = parseHttpDate(condition);
  // A date that does not parse leaves the request unconditioned instead of failing it.
  return since && wholeSeconds(modified) > *since;
}

bool notModifiedSince(const HttpRequest& request, std::chrono::system_clock::time_point modified) {
  // Only GET and HEAD may get 304; other methods ignore If-Modified-Since.
  if (!isGetOrHead(request)) return false;
  std::string_view condition = request.header("If-Modified-Since");
  if (condition.empty()) return false;
  auto since = parseHttpDate(condition);
  return since && wholeSeconds(modified) <= *since;
}

// An If-Range date that is not the file's own means the client holds another version: the whole
// file is sent instead of the ranges. We send no entity tags, so one never matches.
bool rangeStillApplies(const HttpRequest& request, std::chrono::system_clock::time_point modified) {
  std::string_view condition = request.header("If-Range");
  if (condition.empty()) return true;
  auto date = parseHttpDate(condition);
  // An If-Range that is not a date, an entity tag included, never matches, so the whole body is
  // sent.
  return date && *date == wholeSeconds(modified);
}

// A 416 answer keeps the headers set so far but says in plain text what was wrong.
HttpResponse rangeFailure(const HttpResponse& response, std::string_view message) {
  HttpResponse failure = HttpResponse::text(416, message);
  for (const auto& [name, value] : response.headers) {
    // Headers already set, such as Last-Modified or Content-Range, are carried over; Content-Type
    // is left out so the plain-text type set by text() stays.
    if (!equalsIgnoringCase(name, "Content-Type")) failure.setHeader(name, value);
  }
  return failure;
}

// Indexed by weekday::c_encoding, which counts from Sunday as 0.
constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// -1 for an unknown name turns into month 0 in makeTime, which year_month_day::ok refuses.
int monthIndex(std::string_view name) {
  auto found = std::ranges::find(kMonths, name);
  return found == kMonths.end() ? -1 : int(found - kMonths.begin());
}

std::optional<std::chrono::sys_seconds> makeTime(int year, int month, int day, int hour, int minute,
                                                 int second) {
  using namespace std::chrono;
  // The month index is 0-based, so one is added; an index of -1 becomes the invalid month 0.
  year_month_day date{std::chrono::year(year), std::chrono::month(unsigned(month + 1)),
                      std::chrono::day(unsigned(day))};
  // sscanf's "%2d" takes a sign, so "-1" is a number to it: each field is checked both ways.
  if (!date.ok() || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60)
    return std::nullopt;
  return sys_days(date) + hours(hour) + minutes(minute) + seconds(second);
}

}  // namespace

// The first header with that name wins; an absent header and an empty one both give an empty view.
std::string_view HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equalsIgnoringCase(key, name)) return value;
  }
  return {};
}

Result<std::shared_ptr<const OpenFile>> OpenFile::open(const std::string& path) {
  // Looked at before it is opened: opening a device or a pipe can block or have effects.
  struct stat before {};
  if (::stat(path.c_str(), &before) != 0)
    return std::unexpected(Error::fromErrno("stat", path, errno));
  if (!S_ISREG(before.st_mode)) return fail("not a regular file: " + path);
  // Non-blocking as well, in case a pipe took the file's place in between.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(Error::fromErrno("open", path, errno));
  struct stat info {};
  // Checked again on the descriptor, so a path swapped for something else after stat is refused.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return fail("not a regular file: " + path);
  }
  // The identity comes from the opened descriptor, so it describes the very bytes that are read.
  FileIdentity identity{.device = info.st_dev,
                        .inode = info.st_ino,
                        .size = static_cast<std::uint64_t>(info.st_size),
                        .modified = modificationTime(info)};
  return std::shared_ptr<const OpenFile>(new OpenFile(fd, identity));
}

OpenFile::~OpenFile() { ::close(fd_); }

Result<std::size_t> OpenFile::read(std::uint64_t offset, char* buffer, std::size_t capacity) const {
  ssize_t got;
  do {
    // pread leaves the descriptor's offset alone, so threads sharing one OpenFile do not disturb
    // each other; an interrupted call is retried, and a short or zero count at the end is returned
    // as it is.
    got = ::pread(fd_, buffer, capacity, static_cast<off_t>(offset));
  } while (got < 0 && errno == EINTR);
  if (got < 0) return std::unexpected(Error::fromErrno("read", "", errno));
  return static_cast<std::size_t>(got);
}

ResponseBody::ResponseBody(std::string text) { appendText(std::move(text)); }

void ResponseBody::appendText(std::string text) {
  // size_ is the sum of all parts, which serveBytes sends as Content-Length.
  size_ += text.size();
  parts_.push_back(Part{.text = std::move(text)});
}

void ResponseBody::appendStatic(std::string_view bytes) {
  size_ += bytes.size();
  parts_.push_back(Part{.bytes = bytes});
}

void ResponseBody::appendRange(std::shared_ptr<const ByteSource> source, std::uint64_t offset,
                               std::uint64_t length) {
  size_ += length;
  parts_.push_back(Part{.source = std::move(source), .offset = offset, .length = length});
}

Result<std::size_t> ResponseBody::read(std::uint64_t offset, char* buffer,
                                       std::size_t capacity) const {
  std::size_t copied = 0;
  for (const Part& part : parts_) {
    // A part holds either owned text or static bytes, so an empty text means the bytes are used;
    // both empty is a part of size zero.
    std::string_view text = part.text.empty() ? part.bytes : std::string_view(part.text);
    std::uint64_t partSize = part.source ? part.length : text.size();
    // Whole parts before the offset are skipped: with a 10-byte text followed by a 100-byte range,
    // offset 15 skips the text and reads the source at its part offset plus 5.
    if (offset >= partSize) {
      offset -= partSize;
      continue;
    }
    // Tested after the skip, so a capacity of zero returns 0 without touching any source.
    if (copied == capacity) break;
    std::size_t wanted = std::size_t(std::min<std::uint64_t>(partSize - offset, capacity - copied));
    if (!part.source) {
      std::copy_n(text.data() + offset, wanted, buffer + copied);
      copied += wanted;
      offset = 0;
      continue;
    }
    auto got = part.source->read(part.offset + offset, buffer + copied, wanted);
    if (!got) return std::unexpected(got.error());
    copied += *got;
    // A source that gave less (a file that shrank, an entry between two of its reads) is asked
    // again from there by the next call: the rest of its part must not be skipped.
    if (*got < wanted) return copied;
    offset = 0;
  }
  return copied;
}

std::optional<ResponseBody::FileRange> ResponseBody::wholeFileRange() const {
  // Only a body made of one range of an OpenFile gives its file and range; text, static bytes or
  // other sources give nothing.
  if (parts_.size() != 1) return std::nullopt;
  const auto* file = dynamic_cast<const OpenFile*>(parts_[0].source.get());
  if (file == nullptr) return std::nullopt;
  return FileRange{file, parts_[0].offset, parts_[0].length};
}

void HttpResponse::setHeader(std::string_view name, std::string value) {
  // An existing header keeps its place and gets the new value; only the first match is replaced.
  for (auto& [key, existing] : headers) {
    if (equalsIgnoringCase(key, name)) {
      existing = std::move(value);
      return;
    }
  }
  headers.emplace_back(std::string(name), std::move(value));
}

std::string_view HttpResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equalsIgnoringCase(key, name)) return value;
  }
  return {};
}

void HttpResponse::removeHeader(std::string_view name) {
  // Every header with that name goes, whatever its case.
  std::erase_if(headers, [&](const auto& entry) { return equalsIgnoringCase(entry.first, name); });
}

HttpResponse HttpResponse::text(int status, std::string_view message) {
  HttpResponse response{
      .status = status, .headers = {}, .body = ResponseBody(std::string(message) + "\n")};
  response.setHeader("Content-Type", "text/plain; charset=utf-8");
  response.setHeader("X-Content-Type-Options", "nosniff");
  return response;
}

std::string formatHttpDate(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  auto seconds = floor<std::chrono::seconds>(time);
  // Whole days are split off so the rest of the day gives the clock time and the day gives the
  // weekday.
  auto day = floor<days>(seconds);
  year_month_day date{day};
  hh_mm_ss clock{seconds - day};
  weekday weekDay{day};
  char text[40];
  // Prints e.g. "Sun, 06 Nov 1994 08:49:37 GMT", with the year padded to four digits.
  std::snprintf(text, sizeof text, "%s, %02u %s %04d %02ld:%02ld:%02ld GMT",
                kDays[weekDay.c_encoding()].data(), unsigned(date.day()),
                kMonths[unsigned(date.month()) - 1].data(), int(date.year()),
                long(clock.hours().count()), long(clock.minutes().count()),
                long(clock.seconds().count()));
  return text;
}

std::optional<std::chrono::sys_seconds> parseHttpDate(std::string_view text) {
  // sscanf needs a terminated string, which a string_view does not promise.
  std::string copy(text);
  char dayName[16] = {}, month[4] = {}, zone[4] = {};
  int day = 0, year = 0, hour = 0, minute = 0, second = 0, consumed = 0;
  // IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT"
  if (std::sscanf(copy.c_str(), "%3s, %2d %3s %4d %2d:%2d:%2d %3s%n", dayName, &day, month, &year,
                  &hour, &minute, &second, zone, &consumed) == 8 &&
      std::size_t(consumed) == copy.size() && std::string_view(zone) == "GMT" &&
      std::ranges::find(kDays, std::string_view(dayName)) != kDays.end()) {
    return makeTime(year, monthIndex(month), day, hour, minute, second);
  }
  // RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT"
  if (std::sscanf(copy.c_str(), "%15[A-Za-z], %2d-%3s-%2d %2d:%2d:%2d %3s%n", dayName, &day, month,
                  &year, &hour, &minute, &second, zone, &consumed) == 8 &&
      std::size_t(consumed) == copy.size() && std::string_view(zone) == "GMT" &&
      std::ranges::find(kLongDays, std::string_view(dayName)) != kLongDays.end()) {
    // Two-digit years pivot at 70: "94" gives 1994 and "05" gives 2005.
    return makeTime(year < 70 ? 2000 + year : 1900 + year, monthIndex(month), day, hour, minute,
                    second);
  }
  // asctime: "Sun Nov  6 08:49:37 1994"
  if (std::sscanf(copy.c_str(), "%3s %3s %2d %2d:%2d:%2d %4d%n", dayName, month, &day, &hour,
                  &minute, &second, &year, &consumed) == 7 &&
      std::size_t(consumed) == copy.size() &&
      std::ranges::find(kDays, std::string_view(dayName)) != kDays.end()) {
    return makeTime(year, monthIndex(month), day, hour, minute, second);
  }
  return std::nullopt;
}

HttpResponse serveBytes(const HttpRequest& request, std::shared_ptr<const ByteSource> source,
                        HttpResponse response) {
  const auto modified = source->modified();
  // Set first so that 412 and 304 answers carry it as well.
  response.setHeader("Last-Modified", formatHttpDate(modified));

  if (failsIfUnmodifiedSince(request, modified)) {
    // A 412 keeps the headers built so far but sends no body.
    return HttpResponse{.status = 412, .headers = std::move(response.headers), .body = {}};
  }
  if (notModifiedSince(request, modified)) {
    response.status = 304;
    // A 304 has no body, so headers that would describe one are taken off.
    response.removeHeader("Content-Type");
    response.removeHeader("Content-Length");
    return response;
  }

  const std::uint64_t size = source->size();
  // Ranges are defined for GET only (HEAD answers as GET would); other methods ignore them.
  std::string_view rangeHeader =
      isGetOrHead(request) && rangeStillApplies(request, modified) ? request.header("Range") : "";
  auto parsed = parseRanges(rangeHeader, size);
  std::vector<ByteRange> ranges;
  if (!parsed && parsed.error() == RangeError::Invalid)
    return rangeFailure(response, "invalid range");
  // For an empty body every start lies past the end, so a range request gets no 416 and falls
  // through to the whole, empty body.
  if (!parsed && size != 0) {
    response.setHeader("Content-Range", "bytes */" + std::to_string(size));
    return rangeFailure(response, "invalid range: failed to overlap");
  }
  // An empty file is sent whole even to a range request: some clients send one with every request.
  if (parsed) ranges = std::move(*parsed);

  // Ranges that add up to more than the file are a broken or hostile client: send the file once.
  std::uint64_t requested = 0;
  for (const ByteRange& range : ranges) requested += range.length;
  // Only the sum is checked, so overlapping ranges that together stay within the body are still
  // sent: "bytes=0-999,0-999" on 1000 bytes adds up to 2000 and gets the whole body with 200.
  if (requested > size) ranges.clear();

  response.setHeader("Accept-Ranges", "bytes");
  if (ranges.size() == 1) {
    response.status = 206;
    response.setHeader("Content-Range", ranges[0].contentRange(size));
    response.body.appendRange(source, ranges[0].start, ranges[0].length);
  } else if (ranges.size() > 1) {
    response.status = 206;
    // The source's type is read before Content-Type is replaced by the multipart type below, since
    // each part names it.
    std::string type(response.header("Content-Type"));
    // Two UUIDs without their dashes make the boundary that separates the parts.
    std::string boundary = newUuid() + newUuid();
    std::erase(boundary, '-');
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      // The first boundary has no leading CRLF; each later one closes the part before it.
      response.body.appendText((i == 0 ? "--" : "\r\n--") + boundary +
                               "\r\nContent-Range: " + ranges[i].contentRange(size) +
                               "\r\nContent-Type: " + type + "\r\n\r\n");
      response.body.appendRange(source, ranges[i].start, ranges[i].length);
    }
    // The closing boundary ends with "--".
    response.body.appendText("\r\n--" + boundary + "--\r\n");
    response.setHeader("Content-Type", "multipart/byteranges; boundary=" + boundary);
  } else {
    response.status = 200;
    // No ranges, or ranges dropped above, send the whole source from offset 0.
    response.body.appendRange(source, 0, size);
  }
  // The length counts every part, the multipart headers and boundaries included.
  response.setHeader("Content-Length", std::to_string(response.body.size()));
  return response;
}

}  // namespace vellora::assets
