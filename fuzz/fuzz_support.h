#pragma once

// What the fuzz targets share: a check that stops the run on a broken invariant, and a scratch
// folder for targets that read their input from a file.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace vellora::fuzz {

inline void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

// A folder under /tmp for the whole run, removed at its end.
struct ScratchFolder {
  std::string path;
  explicit ScratchFolder(const char* name) {
    std::string pattern = std::string("/tmp/vellora-fuzz-") + name + "-XXXXXX";
    path = ::mkdtemp(pattern.data());
  }
  ~ScratchFolder() { std::filesystem::remove_all(path); }
};

}  // namespace vellora::fuzz
