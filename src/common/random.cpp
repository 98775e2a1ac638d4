/*
 * Draws bytes from the kernel with getrandom and formats them as lower-case hexadecimal or as a
 * version 4 UUID; both public functions share fillRandom.
 */
#include "common/random.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace vellora {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void fillRandom(std::uint8_t* bytes, std::size_t count) {
  std::size_t filled = 0;
  while (filled < count) {
    // getrandom can return fewer bytes than asked or be interrupted by a signal, so the loop
    // retries until count bytes are filled.
    ssize_t got = getrandom(bytes + filled, count - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      // The kernel's random source does not fail once the system has booted.
      throw std::runtime_error("getrandom failed");
    }
    filled += static_cast<std::size_t>(got);
  }
}

}  // namespace

std::string randomHex(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  fillRandom(bytes.data(), count);
  std::string text;
  text.reserve(count * 2);
  for (std::uint8_t byte : bytes) {
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 0x0f]);
  }
  return text;
}

std::string newUuid() {
  std::array<std::uint8_t, 16> bytes{};
  fillRandom(bytes.data(), bytes.size());
  // Sets the version nibble to 4 and the two variant bits to 10; the other 122 bits stay random.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);

  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping: 32 digits plus 4 hyphens
    // make 36 characters.
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kHex[bytes[i] >> 4]);
    text.push_back(kHex[bytes[i] & 0x0f]);
  }
  return text;
}

}  // namespace vellora
