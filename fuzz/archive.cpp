// A work's zip archive (CBZ, EPUB) as the content server lists it and serves its entries: any bytes
// open or fail cleanly, and an entry that reads has exactly its declared size.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "assets/archive.h"
#include "common/files.h"

using namespace vellora;

namespace {

void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

struct Folder {
  std::string path;
  Folder() {
    char name[] = "/tmp/vellora-fuzz-archive-XXXXXX";
    path = ::mkdtemp(name);
  }
  ~Folder() { std::filesystem::remove_all(path); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Folder folder;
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
