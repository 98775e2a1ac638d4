#pragma once

// What the translation client's tests share: the service address for one test, a fixture with
// a library, a vault and a stand-in service, waiting for background work, and records written back
// as JSON.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "common/json.h"
#include "library/library.h"
#include "standin_service.h"
#include "test_support.h"
#include "translation/client.h"
#include "vault/vault.h"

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

// A data folder of its own with an opened library, a vault bound to a machine id of the test's,
// and a freshly started stand-in service that the client's address points at. `client` is made by
// each test; it goes first at the end, before what it uses.
class ServiceTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string data = dir / "data";
  std::string stateFile = data + "/translation-client.json";
  standin::Service service;
  ScopedServiceUrl serviceUrl;
  std::unique_ptr<library::Library> books;
  std::unique_ptr<vault::Vault> keys;
  std::unique_ptr<translation::Client> client;

  void SetUp() override {
    service.start();
    serviceUrl.set(service.url());
    writeText(dir / "machine-id", "0123456789abcdef0123456789abcdef\n");
    keys = vault::NewPlatformVault(dir / "config", dir / "machine-id");
    auto made = library::Library::New(data + "/bookshelf", kBookPrefix);
    ASSERT_TRUE(made) << made.error().message;
    books = std::move(*made);
    ASSERT_TRUE(books->Initialize(""));
  }

  void TearDown() override { client.reset(); }
};

}  // namespace vellora::testing
