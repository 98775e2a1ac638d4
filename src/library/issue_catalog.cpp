#include "library/issue_catalog.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>

#include "common/files.h"
#include "common/text.h"
#include "common/time_stamp.h"
#include "common/url.h"
#include "library/library.h"

namespace vellora::library {
namespace {

// Scheme characters as RFC 3986 defines them: a letter first, then letters, digits, "+", "-" or
// ".".
bool isSchemeCharacter(char c, bool first) {
  bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return letter;
  return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The path of a URL or relative reference, as a URL parser reads it: fragment and query cut off,
// "scheme://authority" skipped, percent escapes decoded. Nothing for text that is no URL (control
// characters, bad escapes) or has no path ("mailto:x").
std::optional<std::string> urlPath(std::string_view url) {
  if (std::ranges::any_of(
          url, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
    return std::nullopt;
  }
  // The fragment is cut before the query, so a "?" after "#" is dropped with it: "p.jpg#x?y" gives
  // "p.jpg".
  url = url.substr(0, url.find('#'));
  url = url.substr(0, url.find('?'));
  bool hasScheme = false;
  // The scan stops at the first character that cannot be in a scheme, so in "a/b:c" the colon
  // after the slash is not read as ending a scheme.
  for (std::size_t i = 0; i < url.size(); ++i) {
    if (url[i] == ':') {
      if (i == 0) return std::nullopt;  // "missing protocol scheme"
      hasScheme = true;
      url.remove_prefix(i + 1);
      break;
    }
    if (!isSchemeCharacter(url[i], i == 0)) break;
  }
  // Without a scheme, a colon in the first segment would read as one, so such a relative
  // reference, like "1a:b/c", is refused.
  if (!url.starts_with('/')) {
    if (hasScheme) return std::string();  // opaque, as in "mailto:someone"
    std::string_view firstSegment = url.substr(0, url.find('/'));
    if (firstSegment.find(':') != std::string_view::npos) return std::nullopt;
  }
  if (url.starts_with("//") && (hasScheme || !url.starts_with("///"))) {
    url.remove_prefix(2);
    std::size_t slash = url.find('/');
    url = slash == std::string_view::npos ? std::string_view() : url.substr(slash);
  }
  return percentDecode(url);
}

// The last page of each number, as they stand in the file.
std::map<std::int64_t, const rawCatalogPage*> pagesByNumber(const rawCatalogIssue& issue) {
  // The pointers point into issue.pages, so the map must not outlive the issue it was built from.
  std::map<std::int64_t, const rawCatalogPage*> index;
  for (const rawCatalogPage& page : issue.pages) index[page.pageNumber] = &page;
  return index;
}

}  // namespace

// Fields are read only when the value is an object; each overload names the JSON keys of one
// record.
void decode(json::Decoder& decoder, const json::Value& value, rawCatalogRegion& region) {
  if (!decoder.object(value)) return;
  decoder.field(value, "id", region.id);
  decoder.field(value, "groupId", region.groupId);
  decoder.field(value, "originalText", region.originalText);
  decoder.field(value, "translatedText", region.translatedText);
  decoder.field(value, "x", region.x);
  decoder.field(value, "y", region.y);
  decoder.field(value, "width", region.width);
  decoder.field(value, "height", region.height);
}

void decode(json::Decoder& decoder, const json::Value& value, rawCatalogPage& page) {
  if (!decoder.object(value)) return;
  decoder.field(value, "pageNumber", page.pageNumber);
  decoder.field(value, "imagePath", page.imagePath);
  decoder.field(value, "width", page.width);
  decoder.field(value, "height", page.height);
  decoder.field(value, "regions", page.regions);
}

void decode(json::Decoder& decoder, const json::Value& value, rawCatalogMagazine& magazine) {
  if (!decoder.object(value)) return;
  decoder.field(value, "id", magazine.id);
  decoder.field(value, "name", magazine.name);
}

void decode(json::Decoder& decoder, const json::Value& value, rawCatalogIssue& issue) {
  if (!decoder.object(value)) return;
  decoder.field(value, "id", issue.id);
  decoder.field(value, "title", issue.title);
  decoder.field(value, "magazine", issue.magazine);
  decoder.field(value, "pages", issue.pages);
}

// Entries keep the order in which each group first appears among the regions.
std::vector<Entry> translatedEntries(const rawCatalogPage& page) {
  std::vector<Entry> entries;
  std::map<std::string, std::size_t> byKey;
  const double W = page.width;
  const double H = page.height;
  // A page with no usable size still yields text; only its rectangles are dropped.
  const bool pageUsable = std::isfinite(W) && std::isfinite(H) && W > 0 && H > 0;
  for (const rawCatalogRegion& region : page.regions) {
    // A region without groupId forms a group under its own id; regions sharing a key merge into
    // one entry.
    const std::string& key = region.groupId.empty() ? region.id : region.groupId;
    auto [slot, created] = byKey.try_emplace(key, entries.size());
    if (created) entries.push_back(Entry{.translated = region.translatedText});
    Entry& entry = entries[slot->second];
    // The first non-empty translation of a group is kept and later ones are ignored.
    if (entry.translated.empty() && !region.translatedText.empty()) {
      entry.translated = region.translatedText;
    }
    // An original already contained in the entry's text is not appended again, and each appended
    // piece ends with a newline.
    if (!region.originalText.empty() &&
        entry.original.find(region.originalText) == std::string::npos) {
      entry.original += region.originalText + "\n";
    }

    const double x = region.x, y = region.y, w = region.width, h = region.height;
    if (!pageUsable || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) ||
        !std::isfinite(h) || w <= 0 || h <= 0) {
      continue;
    }
    // With W 1000 and H 2000, a region at x 900, y 100 of width 200 and height 100 gives nx 0.9,
    // ny 0.05, nw min(1.1 - 0.9, 0.1) = 0.1 and nh 0.05, cutting off the part past the right edge;
    // x -100 with width 300 gives nx 0 and nw 0.2.
    double nx = std::clamp(x / W, 0.0, 1.0);
    double ny = std::clamp(y / H, 0.0, 1.0);
    double nw = std::max(std::min((x + w) / W - nx, 1 - nx), 0.0);
    double nh = std::max(std::min((y + h) / H - ny, 1 - ny), 0.0);
    // A rectangle wholly outside the page ends with zero width or height and is dropped, while its
    // text stays in the entry.
    if (nw > 0 && nh > 0) entry.regions.push_back({.x = nx, .y = ny, .width = nw, .height = nh});
  }
  return entries;
}

std::string rebaseCatalogPath(std::string_view path, std::string_view catalogDir) {
  if (path.empty() || catalogDir.empty()) return {};
  std::string slashed(path);
  // Backslashes become slashes first, so backslash-separated paths match the patterns too.
  std::ranges::replace(slashed, '\\', '/');
  std::string rest;
  if (RE2::PartialMatch(slashed, patterns().issueImage, &rest)) {
    std::string rebased = joinPath(catalogDir, "images");
    std::size_t start = 0;
    // The captured rest is joined one element at a time, dropping empty ones: "m1//i1/p.jpg" gives
    // <catalogDir>/images/m1/i1/p.jpg. After the last element end is rest.size(), and start moves
    // past it to end the loop.
    while (start <= rest.size()) {
      std::size_t end = std::min(rest.find('/', start), rest.size());
      if (end > start)
        rebased = joinPath(rebased, std::string_view(rest).substr(start, end - start));
      start = end + 1;
    }
    return rebased;
  }
  if (RE2::PartialMatch(slashed, patterns().issueFile, &rest)) {
    // The rest of an issue file path is joined as captured.
    return joinPath(joinPath(catalogDir, "issues"), rest);
  }
  return {};
}

std::string issueImageName(const rawCatalogPage& page) {
  // An imagePath that is no URL, or whose last element is empty or ".", falls back to a generated
  // name.
  if (auto path = urlPath(page.imagePath)) {
    std::string_view trimmed = *path;
    while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
    std::size_t slash = trimmed.rfind('/');
    std::string_view last = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
    if (!last.empty() && last != ".") return std::string(last);
  }
  char name[40];
  // Page 7 gives "page_0007.jpg"; 40 bytes hold the name for any 64-bit number.
  std::snprintf(name, sizeof name, "page_%04lld.jpg", static_cast<long long>(page.pageNumber));
  return name;
}

Result<std::string> issuePagePath(const std::string& path) {
  std::error_code error;
  // The images folder is three dirOf steps above the page path; when canonical cannot resolve it,
  // the asset counts as missing.
  std::string images = std::filesystem::canonical(dirOf(dirOf(dirOf(path))), error).string();
  if (error) return fail(std::string(kAssetMissing));
  std::string resolved = std::filesystem::canonical(path, error).string();
  // The added slash stops a sibling like "/x/imagesB" from passing as inside "/x/images"; a root
  // "/" already ends with one.
  if (error || !resolved.starts_with(images.ends_with('/') ? images : images + "/")) {
    return fail(std::string(kAssetMissing));
  }
  // The stored path is returned, not the resolved one.
  return path;
}

// The steps run in this order because restoreCatalogEntries reads book.source, which
// repairCatalogPaths may have just fixed.
Status Library::runIssueStepsLocked(const std::string& catalogDir) {
  if (!catalogDir.empty()) {
    if (auto repaired = repairCatalogPaths(catalogDir); !repaired) return repaired;
  }
  for (StoredBook& book : state.books) restoreCatalogEntries(book);
  // Initialize sets state.initialized after this step, so the catalog is imported here only before
  // the library's first initialization and only if it has an issues folder.
  if (!state.initialized && !catalogDir.empty() && exists(joinPath(catalogDir, "issues"))) {
    // Single issues that cannot be imported are dropped silently at start-up.
    if (auto imported = importCatalogLocked(catalogDir); !imported) {
      return std::unexpected(imported.error());
    }
  }
  return {};
}

Result<Library::CatalogImport> Library::importCatalogLocked(const std::string& catalogDir) {
  std::string issuesDir = joinPath(catalogDir, "issues");
  std::error_code error;
  std::vector<std::string> names;
  // The error_code form keeps a listing failure from throwing; it ends the loop and is returned as
  // the error.
  for (std::filesystem::directory_iterator it(issuesDir, error), end; !error && it != end;
       it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  if (error) return std::unexpected(Error::fromSystem("open", issuesDir, error));
  // Sorted names give the same import order, and the same error order, on every run.
  std::ranges::sort(names);

  CatalogImport result;
  for (const std::string& name : names) {
    if (!name.ends_with(".json")) continue;
    auto added = importIssueLocked(catalogDir, joinPath(issuesDir, name));
    // A failing file is reported by name and the rest still import; a false result (already
    // present, or no usable first page) counts as neither added nor failed.
    if (!added) {
      result.errors.push_back(name + "：" + added.error().message);
    } else if (*added) {
      ++result.added;
    }
  }
  // The magazines category is added once, even when no issue was added.
  if (std::ranges::find(state.categories, kMagazines) == state.categories.end()) {
    state.categories.emplace_back(kMagazines);
  }
  // This save also moves the staged folders of the added works into place.
  if (auto saved = saveLocked(); !saved) return std::unexpected(saved.error());
  return result;
}

Result<bool> Library::importIssueLocked(const std::string& catalogDir,
                                        const std::string& issueFile) {
  rawCatalogIssue issue;
  if (auto read = readJSON(issueFile, issue); !read) return std::unexpected(read.error());
  // Both ids become path elements of the images folder and part of the work id, so each must pass
  // isBookId.
  if (!isBookId(issue.id) || !isBookId(issue.magazine.id))
    return fail(std::string(kInvalidIssueId));
  std::string id = "issue-" + issue.id;
  // An issue already in the library is skipped, not imported again.
  if (findBookLocked(id) != nullptr) return false;

  std::vector<const rawCatalogPage*> sorted;
  for (const rawCatalogPage& page : issue.pages) sorted.push_back(&page);
  // stable_sort keeps the file order of pages that share a number.
  std::ranges::stable_sort(sorted, {}, &rawCatalogPage::pageNumber);
  auto index = pagesByNumber(issue);

  std::string imagesDir =
      joinPath(joinPath(joinPath(catalogDir, "images"), issue.magazine.id), issue.id);
  std::vector<StoredPage> pages;
  for (const rawCatalogPage* page : sorted) {
    std::string name = issueImageName(*page);
    // Pages whose image name has no image extension are left out, so total counts only the pages
    // kept.
    if (!isImageExtension(toLower(extensionOf(name)))) continue;
    // Only the page that holds its number in the file gets its text from the issue file at every
    // load; a page whose number was taken over by a different later page keeps its own text.
    const rawCatalogPage& holder = *index.at(page->pageNumber);
    // A page counts as the holder when its image path and region count match the last page of its
    // number.
    bool fromIssueFile =
        holder.imagePath == page->imagePath && holder.regions.size() == page->regions.size();
    pages.push_back(StoredPage{.path = joinPath(imagesDir, name),
                               .number = page->pageNumber,
                               .entries = translatedEntries(*page),
                               .catalogEntries = fromIssueFile});
  }
  // An issue with no kept page, or whose first image is missing, is skipped without an error, so a
  // later catalog import tries it again.
  if (pages.empty() || !exists(pages.front().path)) return false;

  struct stat info {};
  if (::stat(issueFile.c_str(), &info) != 0) {
    return std::unexpected(Error::fromErrno("stat", issueFile, errno));
  }
  // The issue file's modification time becomes the added time, so it does not depend on when the
  // import ran.
  auto modified = modificationTime(info);
  StoredBook book{BookFields{.id = id,
                             .title = issue.title,
                             .author = issue.magazine.name,
                             .format = "画册",
                             .category = std::string(kMagazines),
                             .total = static_cast<std::int64_t>(pages.size()),
                             .page = 1,
                             .addedAt = formatTimestamp(modified)}};
  book.source = issueFile;
  book.originPath = issueFile;
  book.pages = std::move(pages);
  // With empty options a top category on the work is kept, and the name built by catalogSeries is
  // passed on for the series lookup.
  auto added = addBookLocked(std::move(book), catalogSeries(issue.magazine.name, issue.title), {});
  if (!added) return std::unexpected(added.error());
  return true;
}

Status Library::repairCatalogPaths(const std::string& catalogDir) {
  for (StoredBook& book : state.books) {
    // Works with the "issue-" prefix are the ones importIssueLocked makes; substr(6) strips those
    // six characters back to the issue id.
    if (!book.id.starts_with("issue-")) continue;
    if (!book.source.empty() && !exists(book.source)) {
      std::string issueFile = joinPath(joinPath(catalogDir, "issues"), book.id.substr(6) + ".json");
      // The rebased old path is tried before the file named after the id.
      for (const std::string& candidate : {rebaseCatalogPath(book.source, catalogDir), issueFile}) {
        if (!candidate.empty() && exists(candidate)) {
          book.source = candidate;
          break;
        }
      }
    }
    // originPath follows a source that still exists, so later imports still recognize the moved
    // issue file as imported.
    if (!book.originPath.empty() && !exists(book.originPath) && !book.source.empty() &&
        exists(book.source)) {
      book.originPath = book.source;
    }
    bool moved = false;
    for (StoredPage& page : book.pages) {
      // Pages that exist are left alone; a missing one moves only when its rebased file exists.
      if (page.path.empty() || exists(page.path)) continue;
      std::string rebased = rebaseCatalogPath(page.path, catalogDir);
      if (!rebased.empty() && exists(rebased)) {
        page.path = std::move(rebased);
        moved = true;
      }
    }
    // The page index is rewritten only when some page moved.
    if (moved) {
      if (auto written = writeIndex(book); !written) return written;
    }
  }
  return {};
}

// Replaces the entries of pages marked catalogEntries with the text that the issue file at
// book.source holds for the same page number.
void Library::restoreCatalogEntries(StoredBook& book) {
  bool derived = std::ranges::any_of(book.pages, &StoredPage::catalogEntries);
  if (book.source.empty() || !derived) return;
  rawCatalogIssue issue;
  if (!readJSON(book.source, issue)) return;  // the pages simply stay without their text
  auto index = pagesByNumber(issue);
  for (StoredPage& page : book.pages) {
    // A page with no number cannot be matched and keeps what it has.
    if (!page.catalogEntries || !page.number) continue;
    if (auto found = index.find(*page.number); found != index.end()) {
      page.entries = translatedEntries(*found->second);
    }
  }
}

}  // namespace vellora::library
