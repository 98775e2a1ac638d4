/*
 * Turns the service's account, ledger, pricing, order, task, message, support and update records
 * into JSON for the front end, and reads most of them back. Each write overload opens an object,
 * emits its keys in a fixed order and closes it. Each decode overload returns without touching the
 * record unless the value is an object, then reads the same keys into the matching members. Two
 * local helpers drop a key when its string is empty or its optional holds nothing, so such keys
 * appear only when they carry something. Key names in each write and decode pair match, so
 * renaming a key means changing both.
 */
#include "translation/records.h"

namespace vellora::translation {
namespace {

// Emits the key only for a non-empty string: a tier whose currency is "" is written with no
// "currency" key, while one holding "EUR" gets "currency":"EUR".
void fieldIfNotEmpty(json::Writer& writer, std::string_view key, const std::string& text) {
  if (!text.empty()) writer.field(key, text);
}

// Emits the key only when the optional is engaged, and then writes the held value rather than
// handing the optional itself to writer.field.
template <class T>
void fieldIfPresent(json::Writer& writer, std::string_view key, const std::optional<T>& value) {
  if (value) writer.field(key, *value);
}

}  // namespace

void write(json::Writer& writer, const Account& account) {
  writer.beginObject();
  writer.field("id", account.id);
  writer.field("email", account.email);
  writer.field("balance", account.balance);
  writer.endObject();
}

// The optional account goes to writer.field as it is, not through fieldIfPresent, so the key is
// handed to the writer even when no one is signed in.
void write(json::Writer& writer, const AccountSessionState& session) {
  writer.beginObject();
  writer.field("account", session.account);
  writer.field("pending", session.pending);
  writer.field("uploading", session.uploading);
  writer.endObject();
}

// title, page_no and charge_count are left out when absent, while original_key, though optional
// too, is always handed to the writer.
void write(json::Writer& writer, const PointLedger& entry) {
  writer.beginObject();
  writer.field("delta", entry.delta);
  writer.field("kind", entry.kind);
  writer.field("business_key", entry.businessKey);
  writer.field("original_key", entry.originalKey);
  writer.field("created_at", entry.createdAt);
  fieldIfPresent(writer, "title", entry.title);
  fieldIfPresent(writer, "page_no", entry.pageNo);
  fieldIfPresent(writer, "charge_count", entry.chargeCount);
  writer.endObject();
}

// next_cursor, unlike the optional keys of a ledger entry, is not dropped when absent.
void write(json::Writer& writer, const LedgerPage& page) {
  writer.beginObject();
  writer.field("ledger", page.ledger);
  writer.field("next_cursor", page.nextCursor);
  writer.field("total", page.total);
  writer.endObject();
}

// amount is carried as text, not as a number, so a value such as "12.00" keeps both decimals.
// currency is dropped when empty.
void write(json::Writer& writer, const RechargeTier& tier) {
  writer.beginObject();
  writer.field("id", tier.id);
  writer.field("amount", tier.amount);
  writer.field("points", tier.points);
  writer.field("bonus_points", tier.bonusPoints);
  fieldIfNotEmpty(writer, "currency", tier.currency);
  writer.endObject();
}

// dialog_html is left out when empty, but channels and tiers are always written, even as empty
// lists.
void write(json::Writer& writer, const PaymentRegion& region) {
  writer.beginObject();
  writer.field("region", region.region);
  writer.field("currency", region.currency);
  writer.field("channels", region.channels);
  writer.field("tiers", region.tiers);
  fieldIfNotEmpty(writer, "dialog_html", region.dialogHtml);
  writer.endObject();
}

// Wraps the region list in an object under "regions" rather than writing a bare list.
void write(json::Writer& writer, const OrderPricing& pricing) {
  writer.beginObject();
  writer.field("regions", pricing.regions);
  writer.endObject();
}

// Extras are dropped in three different ways: qr_code and qr_image when absent, checkout_url and
// qr_pay_mode when empty, and qrcode_width when zero. trade_no, though optional, is always handed
// to the writer.
void write(json::Writer& writer, const PaymentOrder& order) {
  writer.beginObject();
  writer.field("id", order.id);
  writer.field("channel", order.channel);
  writer.field("currency", order.currency);
  writer.field("amount", order.amount);
  writer.field("points", order.points);
  writer.field("state", order.state);
  writer.field("trade_no", order.tradeNo);
  writer.field("created_at", order.createdAt);
  writer.field("expires_at", order.expiresAt);
  writer.field("payment_method", order.paymentMethod);
  writer.field("environment", order.environment);
  writer.field("confirmation_timed_out", order.confirmationTimedOut);
  fieldIfPresent(writer, "qr_code", order.qrCode);
  fieldIfPresent(writer, "qr_image", order.qrImage);
  fieldIfNotEmpty(writer, "checkout_url", order.checkoutUrl);
  fieldIfNotEmpty(writer, "qr_pay_mode", order.qrPayMode);
  // 0 is the member's default, so an order decoded without qrcode_width writes none back. Any
  // other width, a negative one included, is written.
  if (order.qrcodeWidth != 0) writer.field("qrcode_width", order.qrcodeWidth);
  writer.endObject();
}

// A non-object value returns here with id, email and balance as they were. Otherwise the same
// three keys that write emits are read.
void decode(json::Decoder& decoder, const json::Value& value, Account& account) {
  if (!decoder.object(value)) return;
  decoder.field(value, "id", account.id);
  decoder.field(value, "email", account.email);
  decoder.field(value, "balance", account.balance);
}

void decode(json::Decoder& decoder, const json::Value& value, AccountSessionState& session) {
  if (!decoder.object(value)) return;
  decoder.field(value, "account", session.account);
  decoder.field(value, "pending", session.pending);
  decoder.field(value, "uploading", session.uploading);
}

// The optional members are read by the same call as the required ones, so keys that write dropped
// for being absent simply stay unread here.
void decode(json::Decoder& decoder, const json::Value& value, PointLedger& entry) {
  if (!decoder.object(value)) return;
  decoder.field(value, "delta", entry.delta);
  decoder.field(value, "kind", entry.kind);
  decoder.field(value, "business_key", entry.businessKey);
  decoder.field(value, "original_key", entry.originalKey);
  decoder.field(value, "created_at", entry.createdAt);
  decoder.field(value, "title", entry.title);
  decoder.field(value, "page_no", entry.pageNo);
  decoder.field(value, "charge_count", entry.chargeCount);
}

void decode(json::Decoder& decoder, const json::Value& value, LedgerPage& page) {
  if (!decoder.object(value)) return;
  decoder.field(value, "ledger", page.ledger);
  decoder.field(value, "next_cursor", page.nextCursor);
  decoder.field(value, "total", page.total);
}

void decode(json::Decoder& decoder, const json::Value& value, RechargeTier& tier) {
  if (!decoder.object(value)) return;
  decoder.field(value, "id", tier.id);
  decoder.field(value, "amount", tier.amount);
  decoder.field(value, "points", tier.points);
  decoder.field(value, "bonus_points", tier.bonusPoints);
  decoder.field(value, "currency", tier.currency);
}

void decode(json::Decoder& decoder, const json::Value& value, PaymentRegion& region) {
  if (!decoder.object(value)) return;
  decoder.field(value, "region", region.region);
  decoder.field(value, "currency", region.currency);
  decoder.field(value, "channels", region.channels);
  decoder.field(value, "tiers", region.tiers);
  decoder.field(value, "dialog_html", region.dialogHtml);
}

void decode(json::Decoder& decoder, const json::Value& value, OrderPricing& pricing) {
  if (!decoder.object(value)) return;
  decoder.field(value, "regions", pricing.regions);
}

// Members whose key is missing keep the values the record already held, so a caller that wants no
// leftovers from an earlier order should pass a fresh PaymentOrder.
void decode(json::Decoder& decoder, const json::Value& value, PaymentOrder& order) {
  if (!decoder.object(value)) return;
  decoder.field(value, "id", order.id);
  decoder.field(value, "channel", order.channel);
  decoder.field(value, "currency", order.currency);
  decoder.field(value, "amount", order.amount);
  decoder.field(value, "points", order.points);
  decoder.field(value, "state", order.state);
  decoder.field(value, "trade_no", order.tradeNo);
  decoder.field(value, "created_at", order.createdAt);
  decoder.field(value, "expires_at", order.expiresAt);
  decoder.field(value, "payment_method", order.paymentMethod);
  decoder.field(value, "environment", order.environment);
  decoder.field(value, "confirmation_timed_out", order.confirmationTimedOut);
  decoder.field(value, "qr_code", order.qrCode);
  decoder.field(value, "qr_image", order.qrImage);
  decoder.field(value, "checkout_url", order.checkoutUrl);
  decoder.field(value, "qr_pay_mode", order.qrPayMode);
  decoder.field(value, "qrcode_width", order.qrcodeWidth);
}

// Translation tasks.

void write(json::Writer& writer, const TranslationTask& task) {
  // can_download is written from this device's own flag, which Client::decorateTasksLocked sets
  // from the bindings. The decode below never reads it back.
  writer.beginObject();
  writer.field("id", task.id);
  writer.field("book_id", task.bookId);
  writer.field("title", task.title);
  writer.field("status", task.status);
  writer.field("source_language", task.sourceLanguage);
  writer.field("target_language", task.targetLanguage);
  writer.field("page_count", task.pageCount);
  writer.field("completed_pages", task.completedPages);
  writer.field("charged_points", task.chargedPoints);
  writer.field("error", task.error);
  writer.field("pause_reason", task.pauseReason);
  writer.field("mode", task.mode);
  writer.field("can_download", task.canDownload);
  writer.endObject();
}

// The remaining keys are always written, so an idle state with no error carries neither
// "uploading" nor "error".
void write(json::Writer& writer, const TranslationState& state) {
  writer.beginObject();
  writer.field("endpoint", state.endpoint);
  writer.field("account", state.account);
  writer.field("tasks", state.tasks);
  writer.field("pending", state.pending);
  if (state.uploading) writer.field("uploading", true);
  writer.field("mode", state.mode);
  fieldIfNotEmpty(writer, "error", state.error);
  writer.endObject();
}

// Nests the task state and the book summary so the front end gets both in one answer. No decode
// exists for this record or for TranslationState.
void write(json::Writer& writer, const DownloadResult& result) {
  writer.beginObject();
  writer.field("state", result.state);
  writer.field("book", result.book);
  writer.endObject();
}

// No can_download key is read, so canDownload stays as it was, false on a freshly built task,
// until the client decorates it.
void decode(json::Decoder& decoder, const json::Value& value, TranslationTask& task) {
  if (!decoder.object(value)) return;
  decoder.field(value, "id", task.id);
  decoder.field(value, "book_id", task.bookId);
  decoder.field(value, "title", task.title);
  decoder.field(value, "status", task.status);
  decoder.field(value, "source_language", task.sourceLanguage);
  decoder.field(value, "target_language", task.targetLanguage);
  decoder.field(value, "page_count", task.pageCount);
  decoder.field(value, "completed_pages", task.completedPages);
  decoder.field(value, "charged_points", task.chargedPoints);
  decoder.field(value, "error", task.error);
  decoder.field(value, "pause_reason", task.pauseReason);
  decoder.field(value, "mode", task.mode);
}

// Messages and support.

void write(json::Writer& writer, const SystemMessage& message) {
  writer.beginObject();
  writer.field("id", message.id);
  writer.field("title", message.title);
  writer.field("body", message.body);
  writer.field("created_at", message.createdAt);
  writer.field("read", message.read);
  writer.endObject();
}

// unread_count is written as held and is not recomputed from the read flags of the messages on
// this page.
void write(json::Writer& writer, const MessageInboxState& inbox) {
  writer.beginObject();
  writer.field("account_id", inbox.accountId);
  writer.field("messages", inbox.messages);
  writer.field("unread_count", inbox.unreadCount);
  writer.field("next_cursor", inbox.nextCursor);
  writer.endObject();
}

// order_id is omitted when empty, so a question about no order carries no such key. request_id is
// always sent.
void write(json::Writer& writer, const SupportInput& input) {
  writer.beginObject();
  writer.field("request_id", input.requestId);
  fieldIfNotEmpty(writer, "order_id", input.orderId);
  writer.field("body", input.body);
  writer.endObject();
}

// order_id and replied_at are optional but, unlike the optional keys elsewhere, are handed to the
// writer even when absent.
void write(json::Writer& writer, const SupportTicket& ticket) {
  writer.beginObject();
  writer.field("id", ticket.id);
  writer.field("order_id", ticket.orderId);
  writer.field("body", ticket.body);
  writer.field("status", ticket.status);
  writer.field("reply", ticket.reply);
  writer.field("created_at", ticket.createdAt);
  writer.field("replied_at", ticket.repliedAt);
  writer.endObject();
}

void decode(json::Decoder& decoder, const json::Value& value, SystemMessage& message) {
  if (!decoder.object(value)) return;
  decoder.field(value, "id", message.id);
  decoder.field(value, "title", message.title);
  decoder.field(value, "body", message.body);
  decoder.field(value, "created_at", message.createdAt);
  decoder.field(value, "read", message.read);
}

void decode(json::Decoder& decoder, const json::Value& value, MessageInboxState& inbox) {
  if (!decoder.object(value)) return;
  decoder.field(value, "account_id", inbox.accountId);
  decoder.field(value, "messages", inbox.messages);
  decoder.field(value, "unread_count", inbox.unreadCount);
  decoder.field(value, "next_cursor", inbox.nextCursor);
}

// order_id is read into a plain string, so when the key is left out orderId keeps what the record
// held, which is empty on a fresh one.
void decode(json::Decoder& decoder, const json::Value& value, SupportInput& input) {
  if (!decoder.object(value)) return;
  decoder.field(value, "request_id", input.requestId);
  decoder.field(value, "order_id", input.orderId);
  decoder.field(value, "body", input.body);
}

void decode(json::Decoder& decoder, const json::Value& value, SupportTicket& ticket) {
  if (!decoder.object(value)) return;
  decoder.field(value, "id", ticket.id);
  decoder.field(value, "order_id", ticket.orderId);
  decoder.field(value, "body", ticket.body);
  decoder.field(value, "status", ticket.status);
  decoder.field(value, "reply", ticket.reply);
  decoder.field(value, "created_at", ticket.createdAt);
  decoder.field(value, "replied_at", ticket.repliedAt);
}

// Update check.

void write(json::Writer& writer, const UpdateInfo& info) {
  // latest_version and download_url are optional and passed on unchanged rather than dropped when
  // absent.
  writer.beginObject();
  writer.field("current_version", info.currentVersion);
  writer.field("latest_version", info.latestVersion);
  writer.field("download_url", info.downloadUrl);
  writer.field("update_available", info.updateAvailable);
  writer.endObject();
}

// update_available is taken as sent. Nothing here compares it with the two versions.
void decode(json::Decoder& decoder, const json::Value& value, UpdateInfo& info) {
  if (!decoder.object(value)) return;
  decoder.field(value, "current_version", info.currentVersion);
  decoder.field(value, "latest_version", info.latestVersion);
  decoder.field(value, "download_url", info.downloadUrl);
  decoder.field(value, "update_available", info.updateAvailable);
}

}  // namespace vellora::translation
