// An issue file of an issue catalog directory, as another tool writes it: decoded, and each page
// turned into what the library stores (image name, entries, series name).
#include <cstdint>
#include <string_view>

#include "common/json.h"
#include "fuzz_support.h"
#include "library/issue_catalog.h"
#include "library/names.h"

using namespace vellora;
using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = json::parse(text);
  if (!parsed) return 0;
  auto issue = json::decodeAs<library::rawCatalogIssue>(*parsed);
  if (!issue) return 0;
  (void)library::isBookId(issue->id);
  (void)library::isBookId(issue->magazine.id);
  check(!library::catalogSeries(issue->magazine.name, issue->title).empty(), "empty series name");
  for (const library::rawCatalogPage& page : issue->pages) {
    std::string name = library::issueImageName(page);
    check(!name.empty() && name.find('/') == std::string::npos, "image name is no file name");
    (void)library::rebaseCatalogPath(page.imagePath, "/catalog");
    for (const library::Entry& entry : library::translatedEntries(page)) {
      for (const library::TranslationRegion& region : entry.regions) {
        check(region.x >= 0 && region.y >= 0 && region.width > 0 && region.height > 0,
              "region outside the page");
        check(region.x + region.width <= 1 + 1e-9 && region.y + region.height <= 1 + 1e-9,
              "region outside the page");
      }
    }
  }
  return 0;
}
