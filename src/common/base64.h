#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vellora {

// Standard Base64 (RFC 4648 alphabet, padded). Line breaks are skipped; anything else that is not
// well-formed Base64 gives nothing.
std::optional<std::string> decodeBase64(std::string_view text);
// Standard Base64 with padding, on one line.
std::string encodeBase64(std::string_view bytes);

}  // namespace vellora
