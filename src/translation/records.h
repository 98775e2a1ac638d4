#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "library/records.h"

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

// Translation tasks.

// A translation task as the service lists it.
struct TranslationTask {
  std::int64_t id = 0;
  std::string bookId;
  std::string title;
  std::string status;
  std::string sourceLanguage;
  std::string targetLanguage;
  std::int64_t pageCount = 0;
  std::int64_t completedPages = 0;
  std::int64_t chargedPoints = 0;
  std::optional<std::string> error;
  std::optional<std::string> pauseReason;
  std::string mode;
  // This device's own judgement (whatever the service says): the task was submitted from here by
  // the signed-in account and its work is still in the library.
  bool canDownload = false;
};

// What every task operation answers: the account, its tasks and where the upload stands.
struct TranslationState {
  std::string endpoint;
  std::optional<Account> account;
  std::vector<TranslationTask> tasks;
  bool pending = false;
  bool uploading = false;  // written only when true
  std::string mode = "live";
  std::string error;  // written only when not empty
};

struct DownloadResult {
  TranslationState state;
  library::BookSummary book;
};

void write(json::Writer& writer, const TranslationTask& task);
void write(json::Writer& writer, const TranslationState& state);
void write(json::Writer& writer, const DownloadResult& result);
void decode(json::Decoder& decoder, const json::Value& value, TranslationTask& task);

// Messages and support.

struct SystemMessage {
  std::int64_t id = 0;
  std::string title;
  std::string body;
  std::string createdAt;
  bool read = false;
};

// One page of the inbox, and whose it is.
struct MessageInboxState {
  // Set by the client, never taken from the service; absent when signed out.
  std::optional<std::string> accountId;
  std::vector<SystemMessage> messages;
  std::int64_t unreadCount = 0;
  std::optional<std::int64_t> nextCursor;
};

// A support question as the front end sends it.
struct SupportInput {
  // The caller's id for this question, so that the service recognises a repeated send.
  std::string requestId;
  std::string orderId;
  std::string body;
};

struct SupportTicket {
  std::string id;
  std::optional<std::string> orderId;
  std::string body;
  // "replied" once answered; anything else means waiting.
  std::string status;
  std::string reply;
  std::int64_t createdAt = 0;
  std::optional<std::int64_t> repliedAt;
};

void write(json::Writer& writer, const SystemMessage& message);
void write(json::Writer& writer, const MessageInboxState& inbox);
void write(json::Writer& writer, const SupportInput& input);
void write(json::Writer& writer, const SupportTicket& ticket);

void decode(json::Decoder& decoder, const json::Value& value, SystemMessage& message);
void decode(json::Decoder& decoder, const json::Value& value, MessageInboxState& inbox);
void decode(json::Decoder& decoder, const json::Value& value, SupportInput& input);
void decode(json::Decoder& decoder, const json::Value& value, SupportTicket& ticket);

// Update check.

struct UpdateInfo {
  std::string currentVersion;
  // Absent when unknown or empty.
  std::optional<std::string> latestVersion;
  // Absent when none came or it failed the link rule.
  std::optional<std::string> downloadUrl;
  bool updateAvailable = false;
};

void write(json::Writer& writer, const UpdateInfo& info);
void decode(json::Decoder& decoder, const json::Value& value, UpdateInfo& info);

}  // namespace vellora::translation
