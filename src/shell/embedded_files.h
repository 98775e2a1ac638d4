#pragma once

#include <span>
#include <string_view>

#include "assets/http.h"

namespace vellora::shell {

// A file of the built front end, packed into the executable at build time.
struct EmbeddedFile {
  std::string_view path;  // "/index.html", "/assets/app.js" ...
  std::string_view bytes;
};

// Generated from the front end's build folder (cmake/embed_files.cmake).
std::span<const EmbeddedFile> embeddedFiles();

// The file that answers a request path ("/" is "/index.html"), or null.
const EmbeddedFile* findEmbeddedFile(std::string_view path);

// The answer for an embedded file; HEAD gets the headers alone from the shell.
assets::HttpResponse serveEmbeddedFile(const EmbeddedFile& file);

}  // namespace vellora::shell
