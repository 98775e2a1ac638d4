// The translation service's answers: the envelope every answer passes through (status and body),
// then the body read as each record the client decodes.
#include <cstdint>
#include <string_view>

#include "common/json.h"
#include "translation/client.h"
#include "translation/records.h"

using namespace vellora;

namespace {

// Each record decoded from the same value, and written again as the front end receives it.
template <class... T>
void decodeEach(const json::Value& value) {
  ([&] {
    if (auto record = json::decodeAs<T>(value)) (void)json::encode(*record);
  }(), ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first two bytes are the status, spread over 0-999 like a real answer's.
  int status = (data[0] << 8 | data[1]) % 1000;
  std::string body(reinterpret_cast<const char*>(data) + 2, size - 2);
  auto answer = translation::liveAnswer({.status = status, .body = body});
  if (!answer || answer->empty()) return 0;
  auto parsed = json::parse(*answer);
  if (!parsed) return 0;
  using namespace translation;
  decodeEach<Account, AccountSessionState, PointLedger, LedgerPage, RechargeTier, PaymentRegion,
             OrderPricing, PaymentOrder, TranslationTask, SystemMessage, MessageInboxState,
             SupportTicket, UpdateInfo>(*parsed);
  decodeEach<std::vector<library::TaskResultPage>>(*parsed);
  return 0;
}
