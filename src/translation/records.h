#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"

// The service's records as the client reads them and hands them on to the front end. Keys the
// service leaves out keep their defaults; a value of the wrong type fails the whole answer.
namespace vellora::translation {

struct Account {
  std::string id;
  std::string email;
  std::int64_t balance = 0;
};

// Who is signed in, and whether an upload holds the session.
struct AccountSessionState {
  std::optional<Account> account;
  bool pending = false;
  bool uploading = false;
};

// One entry of the points ledger.
struct PointLedger {
  std::int64_t delta = 0;
  std::string kind;
  std::string businessKey;
  std::optional<std::string> originalKey;
  std::string createdAt;
  std::optional<std::string> title;
  std::optional<std::int64_t> pageNo;
  std::optional<std::int64_t> chargeCount;
};

struct LedgerPage {
  std::vector<PointLedger> ledger;
  std::optional<std::int64_t> nextCursor;
  std::int64_t total = 0;
};

struct RechargeTier {
  std::int64_t id = 0;
  std::string amount;
  std::int64_t points = 0;
  std::int64_t bonusPoints = 0;
  std::string currency;
};

struct PaymentRegion {
  std::string region;
  std::string currency;
  std::vector<std::string> channels;
  std::vector<RechargeTier> tiers;
  std::string dialogHtml;
};

struct OrderPricing {
  std::vector<PaymentRegion> regions;
};

struct PaymentOrder {
  std::string id;
  std::string channel;
  std::string currency;
  std::string amount;
  std::int64_t points = 0;
  std::string state;
  std::optional<std::string> tradeNo;
  std::int64_t createdAt = 0;
  std::string expiresAt;
  std::string paymentMethod;
  std::string environment;
  bool confirmationTimedOut = false;
  std::optional<std::string> qrCode;
  std::optional<std::string> qrImage;
  std::string checkoutUrl;
  std::string qrPayMode;
  std::int64_t qrcodeWidth = 0;
};

void write(json::Writer& writer, const Account& account);
void write(json::Writer& writer, const AccountSessionState& session);
void write(json::Writer& writer, const PointLedger& entry);
void write(json::Writer& writer, const LedgerPage& page);
void write(json::Writer& writer, const RechargeTier& tier);
void write(json::Writer& writer, const PaymentRegion& region);
void write(json::Writer& writer, const OrderPricing& pricing);
void write(json::Writer& writer, const PaymentOrder& order);

void decode(json::Decoder& decoder, const json::Value& value, Account& account);
void decode(json::Decoder& decoder, const json::Value& value, AccountSessionState& session);
void decode(json::Decoder& decoder, const json::Value& value, PointLedger& entry);
void decode(json::Decoder& decoder, const json::Value& value, LedgerPage& page);
void decode(json::Decoder& decoder, const json::Value& value, RechargeTier& tier);
void decode(json::Decoder& decoder, const json::Value& value, PaymentRegion& region);
void decode(json::Decoder& decoder, const json::Value& value, OrderPricing& pricing);
void decode(json::Decoder& decoder, const json::Value& value, PaymentOrder& order);

}  // namespace vellora::translation
