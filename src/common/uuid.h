#pragma once

#include <string>

namespace vellora {

// A random (version 4) UUID in its canonical 36-character lower-case form.
std::string newUuid();

}  // namespace vellora
