/*
 * Implements the Unicode helpers on ICU's UTF-8 macros, normaliser and character properties. Most
 * of them go through forEachCodePoint, which decodes one character or one ill-formed sequence at a
 * time and hands the visitor its code point, U+FFFD for bad input, with its byte range; appendUtf8
 * re-encodes what a visitor keeps. The helpers keep no state between calls.
 */
#include "common/text.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace vellora {
namespace {

constexpr UChar32 kReplacement = 0xFFFD;

// Calls `visit(codePoint, begin, end)` for every character; ill-formed sequences arrive as U+FFFD.
// A visitor returning false stops the walk.
template <class Visit>
void forEachCodePoint(std::string_view text, Visit visit) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  int32_t length = static_cast<int32_t>(text.size());
  int32_t offset = 0;
  while (offset < length) {
    int32_t begin = offset;
    UChar32 c;
    // U8_NEXT moves offset past the character or the whole maximal ill-formed sequence and sets c
    // negative for the latter, so each bad sequence yields one U+FFFD.
    U8_NEXT(bytes, offset, length, c);
    if (c < 0) c = kReplacement;
    if (!visit(c, static_cast<std::size_t>(begin), static_cast<std::size_t>(offset))) return;
  }
}

void appendUtf8(std::string& out, UChar32 c) {
  uint8_t buffer[U8_MAX_LENGTH];
  int32_t length = 0;
  U8_APPEND_UNSAFE(buffer, length, c);  // every c here is a valid scalar value or U+FFFD
  out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

}  // namespace

bool isValidUtf8(std::string_view text) {
  // Most text the host writes is ASCII: skip it eight bytes at a time.
  std::size_t ascii = 0;
  // memcpy reads eight bytes with no alignment need; a block with no high bit set is all ASCII.
  // The first block holding one, and a tail under eight bytes, go to the byte-wise check below.
  for (; ascii + 8 <= text.size(); ascii += 8) {
    std::uint64_t block;
    std::memcpy(&block, text.data() + ascii, 8);
    if (block & 0x8080808080808080ull) break;
  }
  bool valid = true;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  int32_t length = static_cast<int32_t>(text.size());
  for (int32_t offset = static_cast<int32_t>(ascii); offset < length && valid;) {
    UChar32 c;
    U8_NEXT(bytes, offset, length, c);
    valid = c >= 0;
  }
  return valid;
}

std::string toValidUtf8(std::string_view text) {
  // Valid text is copied whole, skipping the per-character re-encoding.
  if (isValidUtf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  forEachCodePoint(text, [&](UChar32 c, std::size_t, std::size_t) {
    appendUtf8(out, c);
    return true;
  });
  return out;
}

std::size_t codePointCount(std::string_view text) {
  std::size_t count = 0;
  forEachCodePoint(text, [&](UChar32, std::size_t, std::size_t) {
    ++count;
    return true;
  });
  return count;
}

std::size_t utf16Length(std::string_view text) {
  std::size_t units = 0;
  forEachCodePoint(text, [&](UChar32 c, std::size_t, std::size_t) {
    // U16_LENGTH is 2 above U+FFFF and 1 otherwise, so a followed by U+1F600 counts 3.
    units += U16_LENGTH(c);
    return true;
  });
  return units;
}

std::string utf16Slice(std::string_view text, std::size_t limit) {
  if (utf16Length(text) <= limit) return std::string(text);
  std::string out;
  std::size_t units = 0;
  forEachCodePoint(text, [&](UChar32 c, std::size_t, std::size_t) {
    std::size_t width = U16_LENGTH(c);
    // With limit 3, ab followed by U+1F600 stops at the last character since 2 + 2 > 3; as 2 < 3,
    // one U+FFFD fills the free unit, giving ab plus U+FFFD.
    if (units + width > limit) {
      // The cut falls between the two halves of a surrogate pair.
      if (units < limit) appendUtf8(out, kReplacement);
      return false;
    }
    appendUtf8(out, c);
    units += width;
    return true;
  });
  return out;
}

std::string trimSpace(std::string_view text) {
  // begin starts at text.size() as a not-found mark, then takes the first non-space character's
  // start while end takes the last one's finish, so inner spaces are kept.
  std::size_t begin = text.size();
  std::size_t end = 0;
  forEachCodePoint(text, [&](UChar32 c, std::size_t from, std::size_t to) {
    if (u_isUWhiteSpace(c)) return true;
    if (begin == text.size()) begin = from;
    end = to;
    return true;
  });
  // Empty or all-space text leaves begin at size and end at 0, giving an empty string. The result
  // is cut from the original bytes, so ill-formed sequences inside it are kept as they are.
  if (begin >= end) return {};
  return std::string(text.substr(begin, end - begin));
}

std::string nfkc(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFKCInstance(status);
  // The instance is owned by ICU and is not deleted here; a failure throws rather than returning
  // unnormalised text.
  if (U_FAILURE(status)) throw std::runtime_error("ICU NFKC data is missing");
  icu::UnicodeString normalized =
      normalizer->normalize(icu::UnicodeString::fromUTF8(
                                icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))),
                            status);
  if (U_FAILURE(status)) throw std::runtime_error("ICU NFKC normalisation failed");
  std::string out;
  normalized.toUTF8String(out);
  return out;
}

std::string toLower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  forEachCodePoint(text, [&](UChar32 c, std::size_t, std::size_t) {
    // u_tolower maps one code point to one, so mappings that need several characters are not
    // applied.
    appendUtf8(out, u_tolower(c));
    return true;
  });
  return out;
}

}  // namespace vellora
