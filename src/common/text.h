#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vellora {

// Unicode helpers over UTF-8 text. Ill-formed UTF-8 is read as U+FFFD, one per maximal ill-formed
// sequence, everywhere here.

bool isValidUtf8(std::string_view text);
std::string toValidUtf8(std::string_view text);

std::size_t codePointCount(std::string_view text);

// Lengths of names are counted in UTF-16 code units: a character outside the Basic Multilingual
// Plane counts 2.
std::size_t utf16Length(std::string_view text);
// The text cut to at most `limit` UTF-16 code units; a surrogate pair split by the cut becomes
// U+FFFD. A text within the limit is returned unchanged.
std::string utf16Slice(std::string_view text, std::size_t limit);

// Removes Unicode white space (the White_Space property) at both ends.
std::string trimSpace(std::string_view text);
std::string nfkc(std::string_view text);
// Simple (one-to-one) Unicode lower-casing of every character.
std::string toLower(std::string_view text);

}  // namespace vellora
