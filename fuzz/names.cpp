// The naming rules: series names, titles, categories and ids, from any text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "library/names.h"

using namespace vellora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // Split once so that the two-argument rules see two independent texts.
  std::size_t cut = text.find('\n');
  std::string_view first = text.substr(0, cut);
  std::string_view second = cut == std::string_view::npos ? "" : text.substr(cut + 1);

  if (auto cleaned = library::validateSeriesName(text)) {
    // A cleaned name is its own cleaning: storing it again must not change it.
    auto again = library::validateSeriesName(*cleaned);
    if (!again || *again != *cleaned) {
      std::fprintf(stderr, "series name not stable: \"%s\"\n", cleaned->c_str());
      std::abort();
    }
  }
  (void)library::normalizedName(text);
  (void)library::seriesNameFromTitle(text);
  if (library::catalogSeries(first, second).empty()) {
    std::fprintf(stderr, "empty catalog series\n");
    std::abort();
  }
  (void)library::isBookId(text);
  (void)library::isTopCategory(text);
  (void)library::isReservedSeriesName(text);
  library::StoredBook book;
  book.title = std::string(first);
  book.format = std::string(second);
  (void)library::inferCategory(book);
  (void)library::automaticSeriesName(book, second);
  return 0;
}
