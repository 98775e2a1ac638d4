// The catalog "library.json": bytes read the way the library loads them, and a catalog that loads
// must write text that loads again to the same records.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/json.h"
#include "library/records.h"

using namespace vellora;

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The catalog as the library writes it, with the works' files kept as they were read.
std::string catalogText(const library::libraryDiskState& state) {
  auto text = library::catalogText(
      state, [](const library::StoredBook& book) -> Result<library::StoredFiles> {
        return library::StoredFiles{book.source, book.coverFile};
      });
  return text ? *text : std::string();
}

std::optional<library::libraryDiskState> load(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  auto parsed = json::parse(text);
  if (!parsed) return std::nullopt;
  auto decoded = json::decodeAs<library::libraryDiskState>(*parsed);
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto first = load(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!first) return 0;
  std::string written = catalogText(*first);
  auto second = load(written);
  if (!second) {
    std::fprintf(stderr, "written catalog does not load:\n%s\n", written.c_str());
    std::abort();
  }
  if (catalogText(*second) != written) {
    std::fprintf(stderr, "catalog changed on reload:\n%s\n---\n%s\n", written.c_str(),
                 catalogText(*second).c_str());
    std::abort();
  }
  return 0;
}
