#pragma once

#include <cstddef>
#include <string>

namespace vellora {

// Random values from the kernel's secure source.

// A random (version 4) UUID in its canonical 36-character lower-case form.
std::string newUuid();
// `bytes` random bytes as lower-case hexadecimal digits (twice as many).
std::string randomHex(std::size_t bytes);

}  // namespace vellora
