/*
 * Answers read-only questions about the works in the library's state. Each public method takes the
 * library mutex and finds the work by id through findBookLocked or requireBookLocked. It then
 * returns values built while the lock is held. The Locked helpers take no lock themselves and
 * expect the caller to hold mu.
 */
#include "common/files.h"
#include "library/issue_catalog.h"
#include "library/library.h"

namespace vellora::library {

// Linear search by id over state.books. The pointer is usable only while mu is held and the vector
// is not resized.
StoredBook* Library::findBookLocked(std::string_view id) {
  auto found = std::ranges::find(state.books, id, &StoredBook::id);
  return found == state.books.end() ? nullptr : &*found;
}

Result<StoredBook*> Library::requireBookLocked(std::string_view id) {
  StoredBook* book = findBookLocked(id);
  if (book == nullptr) return fail(std::string(kBookNotFound));
  return book;
}

Result<BookSummary> Library::Summary(std::string_view id) {
  std::lock_guard lock(mu);
  auto book = requireBookLocked(id);
  if (!book) return std::unexpected(book.error());
  return summary(**book);
}

Result<BookDetail> Library::Detail(std::string_view id) {
  std::lock_guard lock(mu);
  auto found = requireBookLocked(id);
  if (!found) return std::unexpected(found.error());
  const StoredBook& book = **found;

  BookDetail detail{.summary = summary(book),
                    .url = assetURL(book.id, "source"),
                    .pages = std::nullopt,
                    .translationPages = book.translationPages};
  if (!book.pages.empty()) {
    detail.pages.emplace();
    detail.pages->reserve(book.pages.size());
    for (std::size_t i = 0; i < book.pages.size(); ++i) {
      const StoredPage& page = book.pages[i];
      // A stored translation of the page wins over the page's own text, even when it is empty.
      bool translated = i < book.translationPages.size() && book.translationPages[i].entries;
      detail.pages->push_back(
          DetailPage{.url = assetURL(book.id, "page", i),
                     .number = page.number.value_or(static_cast<std::int64_t>(i + 1)),
                     .entries = translated ? *book.translationPages[i].entries : page.entries});
    }
  }
  return detail;
}

Result<BookMeta> Library::GetBookMeta(std::string_view id) {
  std::lock_guard lock(mu);
  auto found = requireBookLocked(id);
  if (!found) return std::unexpected(found.error());
  const StoredBook& book = **found;
  BookMeta meta{.ID = book.id, .Title = book.title, .Format = book.format, .Source = book.source};
  for (const StoredPage& page : book.pages) meta.Pages.push_back(page.path);
  return meta;
}

bool Library::HasBook(std::string_view id) {
  std::lock_guard lock(mu);
  return findBookLocked(id) != nullptr;
}

std::vector<std::string> Library::PathsWithin(std::string_view folder) {
  // The trailing slash keeps folder "a/b" from matching "a/bc/x". Only the folder is cleaned;
  // stored paths are compared as they are.
  std::string prefix = cleanPath(folder) + "/";
  std::vector<std::string> paths;
  auto note = [&](const std::string& path) {
    if (path.starts_with(prefix)) paths.push_back(path);
  };
  std::lock_guard lock(mu);
  for (const StoredBook& book : state.books) {
    note(book.source);
    for (const StoredPage& page : book.pages) note(page.path);
  }
  return paths;
}

Result<std::string> Library::AssetPath(std::string_view id, std::string_view kind,
                                       std::optional<std::int64_t> page) {
  std::lock_guard lock(mu);
  auto found = requireBookLocked(id);
  if (!found) return std::unexpected(found.error());
  const StoredBook& book = **found;
  if (kind == "cover" && !book.coverFile.empty()) return book.coverFile;
  // The source file counts as an asset only for works without a page list.
  if (kind == "source" && book.pages.empty() && !book.source.empty()) return book.source;
  // page is a 0-based index checked against the page list. Any other kind, or a kind whose file is
  // absent, falls through to kAssetMissing.
  if (kind == "page" && page && *page >= 0 && std::size_t(*page) < book.pages.size()) {
    const std::string& path = book.pages[std::size_t(*page)].path;
    if (book.id.starts_with("issue-")) return issuePagePath(path);
    return path;
  }
  return fail(std::string(kAssetMissing));
}

}  // namespace vellora::library
