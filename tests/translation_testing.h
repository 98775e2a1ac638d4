#pragma once

// What the translation client's tests share: the service address for one test, waiting for
// background work, and records written back as JSON.

#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "common/json.h"

namespace vellora::testing {

using namespace std::chrono_literals;

// VELLORA_TRANSLATION_URL for one test, put back as it was.
class ScopedServiceUrl {
 public:
  ScopedServiceUrl() {
    const char* value = std::getenv(kName);
    if (value != nullptr) saved = value;
  }
  ~ScopedServiceUrl() { set(saved); }
  ScopedServiceUrl(const ScopedServiceUrl&) = delete;
  ScopedServiceUrl& operator=(const ScopedServiceUrl&) = delete;

  // Unset for nothing.
  void set(const std::optional<std::string>& value) {
    if (value) {
      setenv(kName, value->c_str(), 1);
    } else {
      unsetenv(kName);
    }
  }

 private:
  static constexpr const char* kName = "VELLORA_TRANSLATION_URL";
  std::optional<std::string> saved;
};

// Whether `condition` comes true within ten seconds.
inline bool eventually(const std::function<bool()>& condition) {
  for (auto until = std::chrono::steady_clock::now() + 10s;
       std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(10ms)) {
    if (condition()) return true;
  }
  return condition();
}

// A record decoded from `text` and encoded again, or the decoder's error.
template <class T>
std::string roundTrip(std::string_view text) {
  auto record = json::decodeAs<T>(*json::parse(text));
  if (!record) return record.error().message;
  return json::encode(*record);
}

}  // namespace vellora::testing
