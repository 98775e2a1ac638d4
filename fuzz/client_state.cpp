// The translation client's state file ("translation-client.json"), read as the client reads it at
// start; whatever loads must write text that loads again to the same state.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "common/json.h"
#include "translation/state.h"

using namespace vellora;

namespace {

std::optional<translation::clientDiskState> load(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return std::nullopt;
  json::Decoder decoder;
  translation::clientDiskState state;
  decode(decoder, *parsed, state);
  if (!decoder.ok()) return std::nullopt;
  return state;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto first = load(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!first) return 0;
  std::string written = json::encode(*first, 2);
  auto second = load(written);
  if (!second || json::encode(*second, 2) != written) {
    std::fprintf(stderr, "state file changed on reload:\n%s\n", written.c_str());
    std::abort();
  }
  return 0;
}
