#include "assets/content_types.h"

#include <array>

#include "common/text.h"

namespace vellora::assets {
namespace {

struct ContentType {
  std::string_view extension;
  std::string_view type;
  // Library files are served with the first group only: a book's own text (a .txt) is bytes to
  // the reader, never a page for the web view to show.
  bool libraryFile;
};

constexpr std::array<ContentType, 22> kContentTypes = {{
    {".html", "text/html; charset=utf-8", true},
    {".js", "text/javascript", true},
    {".mjs", "text/javascript", true},
    {".css", "text/css", true},
    {".svg", "image/svg+xml", true},
    {".jpg", "image/jpeg", true},
    {".jpeg", "image/jpeg", true},
    {".png", "image/png", true},
    {".webp", "image/webp", true},
    {".gif", "image/gif", true},
    {".avif", "image/avif", true},
    {".pdf", "application/pdf", true},
    {".woff", "font/woff", true},
    {".woff2", "font/woff2", true},
    {".ttf", "font/ttf", true},
    {".wasm", "application/wasm", true},
    {".json", "application/json", false},
    {".map", "application/json", false},
    {".ico", "image/x-icon", false},
    {".txt", "text/plain; charset=utf-8", false},
    {".bcmap", "application/octet-stream", false},
    {".pfb", "application/octet-stream", false},
}};

std::string_view lookUp(std::string_view path, bool libraryFile) {
  // A dot inside a folder name is no extension; library paths may use either separator.
  std::size_t separator = path.find_last_of("/\\");
  std::size_t dot = path.rfind('.');
  if (dot != std::string_view::npos && (separator == std::string_view::npos || dot > separator)) {
    std::string extension = toLower(path.substr(dot));
    for (const ContentType& known : kContentTypes) {
      if (known.extension == extension && (known.libraryFile || !libraryFile)) return known.type;
    }
  }
  return "application/octet-stream";
}

}  // namespace

std::string_view contentTypeFor(std::string_view path) { return lookUp(path, true); }

std::string_view frontendContentTypeFor(std::string_view path) { return lookUp(path, false); }

}  // namespace vellora::assets
