#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "common/error.h"
#include "common/json.h"

namespace vellora::logger {

// The optional part of a record.
struct Detail {
  std::string Name;
  std::string Stack;
  std::string ComponentStack;
  json::Value::object_t Meta;
};

// The append-only error log: one JSON object per line in "app-errors.log", rotated at 2 MiB into
// ".1" and ".2". Writing never fails towards the caller; a record that cannot be written is lost.
class ErrorLogger {
 public:
  explicit ErrorLogger(std::string dir);

  const std::string& Dir() const { return dir; }
  Status EnsureDir() const;
  void Write(std::string_view source, std::string_view message, const Detail& detail = {});

  static constexpr std::uintmax_t kRotateSize = 2 * 1024 * 1024;

 private:
  void writeLocked(std::string_view source, std::string_view message, const Detail& detail);
  void rotateIfNeeded();

  std::mutex mu;
  const std::string dir;
  const std::string file;
};

// The record's "ts": local time in RFC 3339 with up to nine fractional digits, trailing zeros
// dropped, and "Z" or the offset from UTC.
std::string localTimeRfc3339(std::chrono::system_clock::time_point time);

}  // namespace vellora::logger
