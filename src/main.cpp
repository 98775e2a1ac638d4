#include <cstdio>

#include "app/data_dirs.h"
#include "library/library.h"
#include "library/files.h"
#include "logger/error_logger.h"

using namespace vellora;

namespace {

int startupFailed(logger::ErrorLogger& log, const char* source, const Error& error) {
  log.Write(source, error.message);
  std::fprintf(stderr, "书库暂时无法打开: %s\n", error.message.c_str());
  return 1;
}

}  // namespace

// Opens the library the way the desktop program does at start-up and reports what it holds.
int main() {
  logger::ErrorLogger log(app::resolveLogDir());
  auto created = library::Library::New(library::joinPath(app::resolveUserDataDir(), "bookshelf"));
  if (!created) return startupFailed(log, "startup-library-new", created.error());
  library::Library& books = **created;
  auto snapshot = books.Initialize("");
  if (!snapshot) return startupFailed(log, "startup-library-init", snapshot.error());
  std::printf("Vellora: library %s with %zu works and %zu series\n", books.Root().c_str(),
              snapshot->books.size(), snapshot->series.size());
  return 0;
}
