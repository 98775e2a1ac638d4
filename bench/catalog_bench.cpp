// Loading and saving catalogs of 1,000, 10,000 and 50,000 works, against writing the same bytes
// with a plain write and fsync in the same run.
//
//   build/bench/catalog_bench [folder]    (default: a new folder under the temporary folder)

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/handler.h"
#include "bench_support.h"
#include "common/files.h"
#include "library/library.h"

namespace vellora::library {

// Lets the benchmark call saveLocked directly, so a save is timed alone without first changing any
// work.
struct LibraryInternals {
  static Status save(Library& library) { return library.saveLocked(); }
};

}  // namespace vellora::library

namespace {

using namespace vellora;
using namespace vellora::bench;
namespace fs = std::filesystem;

// Seven rounds per size; median then reports the fourth of the seven sorted timings.
constexpr int kRepeats = 7;

// The baseline: the same bytes written with no encoding, ending with fsync so the timing includes
// reaching the disk, as a durable save must.
void plainWrite(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  std::string_view rest = bytes;
  while (!rest.empty()) {
    ssize_t written = ::write(fd, rest.data(), rest.size());
    // A zero or negative result ends the loop, so the loop cannot spin without progress.
    if (written <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path base =
      argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "vellora-catalog-bench";
  // Clears folders from an earlier run, so each size starts with only the catalog written below.
  fs::remove_all(base);
  std::printf("%8s %10s %14s %10s %14s %12s\n", "works", "MB", "Initialize ms", "save ms",
              "plain write ms", "save/plain");
  for (int works : {1'000, 10'000, 50'000}) {
    std::string root = (base / std::to_string(works)).string();
    fs::create_directories(root);
    std::string catalog = catalogOf(works);
    // The catalog is written before the rounds, so every Initialize loads the same file.
    plainWrite(root + "/library.json", catalog);

    std::vector<double> initialize, save, plain;
    for (int round = 0; round < kRepeats; ++round) {
      // A new Library each round, so Initialize loads from disk instead of finding an already
      // loaded catalog.
      auto library = library::Library::New(root, assets::kBookPrefix).value();
      auto start = Clock::now();
      if (!library->Initialize("")) return 1;
      initialize.push_back(millisecondsSince(start));

      start = Clock::now();
      if (!library::LibraryInternals::save(*library)) return 1;
      save.push_back(millisecondsSince(start));

      // The plain write uses the bytes save just produced, written to plain.json so library.json
      // stays as saved.
      std::string bytes = readFile(root + "/library.json").value();
      start = Clock::now();
      plainWrite(root + "/plain.json", bytes);
      plain.push_back(millisecondsSince(start));
    }
    // save/plain above 1 means save is slower; for example, 30 ms against 20 ms prints 1.50.
    double saveMs = median(save), plainMs = median(plain);
    // The MB column is the size of the generated catalog text, not of the file save wrote.
    std::printf("%8d %10.1f %14.1f %10.1f %14.1f %12.2f\n", works, catalog.size() / 1e6,
                median(initialize), saveMs, plainMs, saveMs / plainMs);
  }
  fs::remove_all(base);
  return 0;
}
