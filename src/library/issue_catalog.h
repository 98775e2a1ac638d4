#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/json.h"
#include "library/records.h"

namespace vellora::library {

// An issue file of an issue catalog directory, as another tool writes it.
struct rawCatalogRegion {
  std::string id;
  std::string groupId;
  std::string originalText;
  std::string translatedText;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

struct rawCatalogPage {
  std::int64_t pageNumber = 0;
  std::string imagePath;
  double width = 0;
  double height = 0;
  std::vector<rawCatalogRegion> regions;
};

struct rawCatalogMagazine {
  std::string id;
  std::string name;
};

struct rawCatalogIssue {
  std::string id;
  std::string title;
  rawCatalogMagazine magazine;
  std::vector<rawCatalogPage> pages;
};

void decode(json::Decoder& decoder, const json::Value& value, rawCatalogRegion& region);
void decode(json::Decoder& decoder, const json::Value& value, rawCatalogPage& page);
void decode(json::Decoder& decoder, const json::Value& value, rawCatalogMagazine& magazine);
void decode(json::Decoder& decoder, const json::Value& value, rawCatalogIssue& issue);

// A page's text regions as the reader's entries: regions of one group become one entry, and
// rectangles become fractions of the page.
std::vector<Entry> translatedEntries(const rawCatalogPage& page);

// Where an issue file or page image that moved with its catalog directory is now: "" when the path
// says nothing of "/images/" or "/issues/".
std::string rebaseCatalogPath(std::string_view path, std::string_view catalogDir);

// The file name of a page's image: the last element of its image path, or "page_0001.jpg" style.
std::string issueImageName(const rawCatalogPage& page);

// An issue page's image as the content server may read it: its stored path, when the file it
// names, links followed, lies inside the catalog's images folder (three levels above the page,
// images/<magazine>/<issue>/<file>). A link among the pages must not reach files elsewhere.
Result<std::string> issuePagePath(const std::string& path);

}  // namespace vellora::library
