// A work's zip archive (CBZ, EPUB) as the content server lists it and serves its entries: any bytes
// open or fail cleanly, an entry that reads to its end has exactly its declared size, and a read
// that starts further back gives the same bytes again.
#include "assets/archive.h"

#include <cstdint>
#include <optional>
#include <string>

#include "common/files.h"
#include "fuzz_support.h"

using namespace vellora;
using fuzz::check;

namespace {

// The entry's bytes from `offset` to its end, in the small reads an answer makes; nothing when a
// read fails, as a damaged entry's must.
std::optional<std::string> readFrom(const assets::ByteSource& source, std::uint64_t offset) {
  std::string bytes;
  char buffer[1000];
  while (offset < source.size()) {
    auto got = source.read(offset, buffer, sizeof buffer);
    if (!got) return std::nullopt;
    check(*got > 0, "an entry's read ends before its size without failing");
    bytes.append(buffer, *got);
    offset += *got;
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::ScratchFolder folder("archive");
  const std::string path = folder.path + "/work.cbz";
  check(writeFile(path, std::string_view(reinterpret_cast<const char*>(data), size)).has_value(),
        "input written");
  auto file = assets::OpenFile::open(path);
  check(file.has_value(), "input opens");
  auto archive = assets::Archive::open(**file);
  if (!archive) return 0;
  const auto& entries = (*archive)->entries();
  for (std::uint64_t index = 0; index < entries.size(); ++index) {
    // Inputs are small; a declared size far beyond them is refused or fails while reading.
    auto source = assets::Archive::openEntry(*archive, index);
    if (!source) continue;
    check((*source)->size() == entries[index].size, "entry opened at another size");
    auto whole = readFrom(**source, 0);
    if (!whole) continue;
    check(whole->size() == entries[index].size, "entry read at another size");
    auto again = readFrom(**source, whole->size() / 2);
    check(again && *again == whole->substr(whole->size() / 2), "a later part reads otherwise");
  }
  check(!assets::Archive::openEntry(*archive, entries.size()).has_value(),
        "an entry past the end opens");
  return 0;
}
