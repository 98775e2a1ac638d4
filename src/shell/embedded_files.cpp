#include "shell/embedded_files.h"

#include <algorithm>

#include "assets/content_types.h"

namespace vellora::shell {

const EmbeddedFile* findEmbeddedFile(std::string_view path) {
  if (path == "/") path = "/index.html";
  auto files = embeddedFiles();
  auto found = std::ranges::find(files, path, &EmbeddedFile::path);
  return found == files.end() ? nullptr : &*found;
}

assets::HttpResponse serveEmbeddedFile(const EmbeddedFile& file) {
  assets::HttpResponse response;
  response.body.appendStatic(file.bytes);
  response.setHeader("Content-Type", std::string(assets::frontendContentTypeFor(file.path)));
  response.setHeader("X-Content-Type-Options", "nosniff");
  // The files change only with the program; a stale page after an update would be worse than a
  // revalidation.
  response.setHeader("Cache-Control", "no-cache");
  response.setHeader("Content-Length", std::to_string(file.bytes.size()));
  return response;
}

}  // namespace vellora::shell
