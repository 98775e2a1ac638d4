/*
 * Records a finished translation for a work. fitsWork checks the result's shape. ApplyTranslation
 * keeps earlier translations for pages now left empty and writes the result to a freshly named
 * index file. It then points the work at that file, saves the catalog, and only then deletes the
 * previous index file.
 */
#include <unistd.h>

#include "common/random.h"
#include "library/library.h"

namespace vellora::library {
namespace {

constexpr std::size_t kMaxTranslatedPages = 1000;

// Pages numbered 1, 2, 3 ... each with a list of entries, as many as the work has pages.
bool fitsWork(const std::vector<TaskResultPage>& pages, const StoredBook& book) {
  if (pages.empty() || pages.size() > kMaxTranslatedPages) return false;
  // Example: a 12-page work needs exactly 12 results numbered 1 to 12. A work without a page list
  // accepts any count from 1 to 1000.
  if (!book.pages.empty() && book.pages.size() != pages.size()) return false;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    // Rejecting absent entries lets ApplyTranslation dereference entries without checking.
    if (pages[i].number != static_cast<std::int64_t>(i + 1) || !pages[i].entries) return false;
  }
  return true;
}

}  // namespace

Status Library::ApplyTranslation(std::string_view id, std::vector<TaskResultPage> pages,
                                 std::int64_t taskId) {
  std::lock_guard lock(mu);
  auto found = requireBookLocked(id);
  if (!found) return std::unexpected(found.error());
  StoredBook& book = **found;
  if (!fitsWork(pages, book)) return fail(std::string(kTranslationMismatch));

  // A page the new result leaves empty keeps its earlier translation.
  for (std::size_t k = 0; k < pages.size() && k < book.translationPages.size(); ++k) {
    if (pages[k].entries->empty()) pages[k] = book.translationPages[k];
  }
  // A new name each time means the file the catalog still names is never overwritten before the
  // save.
  auto written = writeBookIndex(book.id, "translation-" + newUuid() + ".json", json::encode(pages));
  if (!written) return std::unexpected(written.error());

  std::string previous = std::exchange(book.translationIndex, std::move(*written));
  book.translationPages = std::move(pages);
  book.translationTask = taskId;
  // On a failed save the work already points at the new file in memory, and the old file is kept.
  if (auto saved = saveLocked(); !saved) return saved;
  if (!previous.empty()) {
    if (auto path = indexPath(book.id, previous)) ::unlink(path->c_str());
  }
  return {};
}

}  // namespace vellora::library
