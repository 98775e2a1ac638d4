#pragma once

#include <chrono>
#include <string>

namespace vellora {

// The library's time stamps: UTC with exactly three (truncated) fractional digits and "Z",
// such as 2026-03-01T08:05:09.042Z.
std::string formatTimestamp(std::chrono::system_clock::time_point time);
std::string nowTimestamp();

}  // namespace vellora
