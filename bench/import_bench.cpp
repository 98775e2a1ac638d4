// Import and reading-position updates on realistic data:
//   - a folder of 2,000 small PDF files, against `cp -r` of the same folder in the same run;
//   - one folder of 10,000 images (referenced in place: only the index and the catalog are
//   written);
//   - Update of the reading position on a 10,000-work library (every update saves the catalog).
//
//   build/bench/import_bench [folder]    (default: a new folder under the temporary folder)

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "assets/handler.h"
#include "bench_support.h"
#include "library/library.h"

namespace {

using namespace vellora;
using namespace vellora::bench;
namespace fs = std::filesystem;

// Each file starts with a PDF header followed by characters from '!' to 'z' until `bytes` is
// reached; the seed gives every file its own reproducible content.
void writeFile(const fs::path& path, std::size_t bytes, unsigned seed) {
  std::string content = "%PDF-1.4\n";
  std::mt19937 random(seed);
  while (content.size() < bytes) content += static_cast<char>('!' + random() % 90);
  std::ofstream(path, std::ios::binary) << content;
}

// Exits on failure, so the benchmarks need no error paths of their own.
std::unique_ptr<library::Library> openLibrary(const fs::path& root) {
  auto library = library::Library::New(root.string(), assets::kBookPrefix).value();
  if (!library->Initialize("")) std::exit(1);
  return library;
}

void benchDocuments(const fs::path& base) {
  fs::path folder = base / "pdfs";
  fs::create_directories(folder);
  for (int i = 0; i < 2000; ++i) {
    // Sizes run from 20,000 to 69,000 bytes in steps of 1,000 and average 44,500 bytes, the figure
    // the printed size uses: 2000 * 44,500 = 89 MB.
    writeFile(folder / ("Report " + std::to_string(i) + ".pdf"), 20'000 + (i % 50) * 1000, i);
  }
  std::vector<double> imports, copies;
  for (int round = 0; round < 5; ++round) {
    fs::path copy = base / ("copy-" + std::to_string(round));
    auto start = Clock::now();
    // Paths are single-quoted so the shell keeps paths with spaces in them whole.
    std::string command = "cp -r '" + folder.string() + "' '" + copy.string() + "'";
    if (std::system(command.c_str()) != 0) std::exit(1);
    copies.push_back(millisecondsSince(start));

    // The library is opened before the timer starts, so only ImportPaths is timed against cp -r.
    auto library = openLibrary(base / ("library-" + std::to_string(round)));
    start = Clock::now();
    auto result = library->ImportPaths({folder.string()}, {});
    imports.push_back(millisecondsSince(start));
    // Each of the 2,000 files must become its own work, or the timing is not comparable.
    if (!result || result->result.added != 2000) std::exit(1);
    // The copy and the library are removed each round, so the next round neither copies into an
    // existing folder nor imports into a filled library.
    fs::remove_all(copy);
    fs::remove_all(base / ("library-" + std::to_string(round)));
  }
  std::printf("2,000 PDF files (%.0f MB): import %.0f ms, cp -r %.0f ms, ratio %.2f\n",
              2000 * 44'500 / 1e6, median(imports), median(copies),
              median(imports) / median(copies));
}

void benchImageFolder(const fs::path& base) {
  fs::path folder = base / "scans";
  fs::create_directories(folder);
  // Each file holds only its number as text; the import does not copy files, so their content
  // barely matters.
  for (int i = 0; i < 10'000; ++i)
    std::ofstream(folder / ("page" + std::to_string(i) + ".jpg")) << i;
  std::vector<double> imports;
  for (int round = 0; round < 5; ++round) {
    auto library = openLibrary(base / "images-library");
    auto start = Clock::now();
    auto result = library->ImportPaths({folder.string()}, {});
    imports.push_back(millisecondsSince(start));
    // The whole folder must become exactly one work.
    if (!result || result->result.added != 1) std::exit(1);
    fs::remove_all(base / "images-library");
  }
  std::printf("one folder of 10,000 images: import %.0f ms\n", median(imports));
}

void benchUpdates(const fs::path& base) {
  fs::path root = base / "updates";
  fs::create_directories(root);
  // A 10,000-work catalog is written first, so openLibrary loads it.
  std::ofstream(root / "library.json") << catalogOf(10'000);
  auto library = openLibrary(root);
  // The snapshot is taken once; updates pick works from it by id.
  auto snapshot = library->Snapshot();
  // A fixed seed picks the same works and pages on every run.
  std::mt19937 random(7);
  std::vector<double> updates;
  for (int i = 0; i < 200; ++i) {
    const auto& book = snapshot.books[random() % snapshot.books.size()];
    // Pages fall between 1 and 300, inside the total of 320.
    json::Value changes = {{"page", 1 + random() % 300}, {"total", 320}};
    auto start = Clock::now();
    if (!library->Update(book.id, changes)) std::exit(1);
    updates.push_back(millisecondsSince(start));
  }
  // Over 200 samples, p50 is the value at sorted index 100 and p99 the value at index 197.
  std::printf("Update of the reading position, 10,000 works: p50 %.1f ms, p99 %.1f ms\n",
              percentile(updates, 0.5), percentile(updates, 0.99));
}

}  // namespace

int main(int argc, char** argv) {
  fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "vellora-import-bench";
  // Removes what an earlier run left, so each step starts from empty folders.
  fs::remove_all(base);
  benchDocuments(base);
  benchImageFolder(base);
  benchUpdates(base);
  fs::remove_all(base);
  return 0;
}
