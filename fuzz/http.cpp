// The content server: Range, If-Range, If-Modified-Since and If-Unmodified-Since against a real
// file, and the routing of request paths. Each input is a request: a path line, optionally with
// the method before it ("HEAD /path"), then header lines "Name: value". A range answer's parts must
// lie inside the file.
#include "assets/http.h"

#include <charconv>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "assets/handler.h"
#include "common/files.h"
#include "fuzz_support.h"
#include "library/library.h"

using namespace vellora;
using fuzz::check;

namespace {

constexpr std::uint64_t kFileSize = 1000;

struct Fixture {
  fuzz::ScratchFolder folder{"http"};
  std::string file;
  std::unique_ptr<library::Library> library;
  std::unique_ptr<assets::Handler> handler;

  Fixture() {
    file = folder.path + "/book.pdf";
    check(writeFile(file, std::string(kFileSize, 'x')).has_value(), "fixture file");
    // An empty library: the routing is exercised up to the work lookup.
    library = std::move(*library::Library::New(folder.path + "/library", "/__vellora/book"));
    check(library->Initialize("").has_value(), "fixture library");
    handler = std::make_unique<assets::Handler>(library.get());
  }
};

// "bytes a-b/size" of one part, checked to lie inside the file.
void checkContentRange(std::string_view range) {
  check(range.starts_with("bytes "), "Content-Range unit");
  range.remove_prefix(6);
  std::uint64_t first = 0, last = 0, total = 0;
  auto [afterFirst, e1] = std::from_chars(range.data(), range.data() + range.size(), first);
  check(e1 == std::errc() && *afterFirst == '-', "Content-Range first");
  auto [afterLast, e2] = std::from_chars(afterFirst + 1, range.data() + range.size(), last);
  check(e2 == std::errc() && *afterLast == '/', "Content-Range last");
  std::from_chars(afterLast + 1, range.data() + range.size(), total);
  check(first <= last && last < kFileSize && total == kFileSize, "range part outside the file");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture fixture;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  assets::HttpRequest request;
  std::size_t line = text.find('\n');
  std::string_view first = text.substr(0, line);
  if (std::size_t space = first.find(' '); space != std::string_view::npos) {
    request.method = std::string(first.substr(0, space));
    first.remove_prefix(space + 1);
  }
  request.path = std::string(first);
  while (line != std::string_view::npos) {
    text.remove_prefix(line + 1);
    line = text.find('\n');
    std::string_view header = text.substr(0, line);
    std::size_t colon = header.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = header.substr(colon + 1);
    while (value.starts_with(' ')) value.remove_prefix(1);
    request.headers.emplace_back(std::string(header.substr(0, colon)), std::string(value));
  }
  for (const auto& [name, value] : request.headers) (void)assets::parseHttpDate(value);

  (void)fixture.handler->ServeHTTP(request);

  auto opened = assets::OpenFile::open(fixture.file);
  check(opened.has_value(), "fixture file opens");
  assets::HttpResponse response = assets::serveBytes(request, std::move(*opened), {});
  check(response.status == 200 || response.status == 206 || response.status == 304 ||
            response.status == 412 || response.status == 416,
        "unexpected status");
  if (response.status == 206) {
    std::string_view range = response.header("Content-Range");
    if (!range.empty()) {
      checkContentRange(range);
      check(response.body.size() <= kFileSize, "single part larger than the file");
    } else {
      // Several parts: each part's own header names its range.
      std::string body(response.body.size(), '\0');
      std::uint64_t at = 0;
      while (at < body.size()) {
        auto read = response.body.read(at, body.data() + at, body.size() - at);
        check(read.has_value() && *read > 0, "multipart body reads whole");
        at += *read;
      }
      constexpr std::string_view kPartHeader = "Content-Range: ";
      for (std::size_t found = body.find(kPartHeader); found != std::string::npos;
           found = body.find(kPartHeader, found + 1)) {
        std::size_t start = found + kPartHeader.size();
        checkContentRange(std::string_view(body).substr(start, body.find('\r', start) - start));
      }
    }
  }
  if (response.status == 200) check(response.body.size() == kFileSize, "whole file");
  if (request.method != "GET" && request.method != "HEAD") {
    // Conditions and ranges apply to GET and HEAD only; other methods get the whole file or fail.
    check(response.status == 200 || response.status == 412, "range or 304 for another method");
  }
  return 0;
}
