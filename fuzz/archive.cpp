// A work's zip archive (CBZ, EPUB) as the content server lists it and serves its entries: any bytes
// open or fail cleanly, and an entry that reads has exactly its declared size.
#include "assets/archive.h"

#include <cstdint>
#include <string>

#include "common/files.h"
#include "fuzz_support.h"

using namespace vellora;
using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::ScratchFolder folder("archive");
  const std::string file = folder.path + "/work.cbz";
  check(writeFile(file, std::string_view(reinterpret_cast<const char*>(data), size)).has_value(),
        "input written");
  auto archive = assets::Archive::open(file);
  if (!archive) return 0;
  auto entries = archive->entries();
  for (std::uint64_t index = 0; index < entries.size(); ++index) {
    // Inputs are small; a declared size far beyond them is refused or fails while reading.
    auto read = archive->read(index);
    if (read) check(read->size() == entries[index].size, "entry read at another size");
  }
  check(!archive->read(entries.size()).has_value(), "an entry past the end reads");
  return 0;
}
