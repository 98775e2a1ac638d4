#include "shell/embedded_files.h"

#include <algorithm>
#include <array>

#include "assets/handler.h"

namespace vellora::shell {
namespace {

// Front-end files the content server's table does not know.
std::string_view frontendContentType(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kTypes = {{
      {".json", "application/json"},
      {".map", "application/json"},
      {".ico", "image/x-icon"},
      {".txt", "text/plain; charset=utf-8"},
      {".bcmap", "application/octet-stream"},
      {".pfb", "application/octet-stream"},
  }};
  for (const auto& [extension, type] : kTypes) {
    if (path.ends_with(extension)) return type;
  }
  return assets::contentTypeFor(path);
}

}  // namespace

const EmbeddedFile* findEmbeddedFile(std::string_view path) {
  if (path == "/") path = "/index.html";
  auto files = embeddedFiles();
  auto found = std::ranges::find(files, path, &EmbeddedFile::path);
  return found == files.end() ? nullptr : &*found;
}

assets::HttpResponse serveEmbeddedFile(const EmbeddedFile& file) {
  assets::HttpResponse response;
  response.body.appendStatic(file.bytes);
  response.setHeader("Content-Type", std::string(frontendContentType(file.path)));
  response.setHeader("X-Content-Type-Options", "nosniff");
  // The files change only with the program; a stale page after an update would be worse than a
  // revalidation.
  response.setHeader("Cache-Control", "no-cache");
  response.setHeader("Content-Length", std::to_string(file.bytes.size()));
  return response;
}

}  // namespace vellora::shell
