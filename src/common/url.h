#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vellora {

// Escapes a text so that it stays one URL path segment (what a browser leaves as it is, stays).
std::string escapePathSegment(std::string_view segment);
// Decodes every "%XX"; nothing when an escape is malformed. "+" stays "+", as in a URL path.
std::optional<std::string> percentDecode(std::string_view text);

}  // namespace vellora
