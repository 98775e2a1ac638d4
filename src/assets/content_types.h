#pragma once

#include <string_view>

namespace vellora::assets {

// The content type of a library file (a book, a page image, a cover) by its extension, compared
// without regard to case; "application/octet-stream" for any other.
std::string_view contentTypeFor(std::string_view path);

// The same for a file of the front end, which also ships a few types that library files never
// get a type for (JSON, source maps, PDF.js's character maps and fonts).
std::string_view frontendContentTypeFor(std::string_view path);

}  // namespace vellora::assets
