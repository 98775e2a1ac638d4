// A work's page index ("pages.json") and translation index files, read as the library reads
// them; whatever loads must write text that loads again to the same records.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "common/json.h"
#include "library/records.h"

using namespace vellora;

namespace {

std::string pageIndexText(const library::StoredPageIndex& index) {
  json::Writer writer;
  writer.beginObject();
  writer.field("directory", index.directory);
  writer.field("pages", index.pages);
  writer.endObject();
  return writer.take();
}

template <class T>
std::optional<T> load(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return std::nullopt;
  auto decoded = json::decodeAs<T>(*parsed);
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

template <class T, class Write>
void roundTrip(std::string_view text, Write write) {
  auto first = load<T>(text);
  if (!first) return;
  std::string written = write(*first);
  auto second = load<T>(written);
  if (!second || write(*second) != written) {
    std::fprintf(stderr, "index changed on reload:\n%s\n", written.c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  roundTrip<library::StoredPageIndex>(text, pageIndexText);
  roundTrip<std::vector<library::TaskResultPage>>(
      text, [](const auto& pages) { return json::encode(pages); });
  return 0;
}
