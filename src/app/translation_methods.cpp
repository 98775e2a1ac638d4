// The bound methods of the account and order families: thin forwards to the translation client.

#include "app/app.h"
#include "app/build_settings.h"

namespace vellora::app {

// Serializes the wrapper as {"account": ...}, the shape AccountLogin hands back.
void write(json::Writer& writer, const AccountWrapper& wrapper) {
  writer.beginObject();
  writer.field("account", wrapper.account);
  writer.endObject();
}

// Every OkWrapper serializes as the fixed object {"ok": true}, since the wrapper carries no data.
void write(json::Writer& writer, const OkWrapper&) {
  writer.beginObject();
  writer.field("ok", true);
  writer.endObject();
}

// Serializes the wrapper as {"order": ...}, the shape CreateOrder and OrderAction hand back.
void write(json::Writer& writer, const OrderWrapper& wrapper) {
  writer.beginObject();
  writer.field("order", wrapper.order);
  writer.endObject();
}

// Builds the client's options from build-time constants: the default service endpoint and the live
// and sandbox checkout hosts for each payment channel.
translation::ClientOptions translationOptions() {
  return {
      .defaultEndpoint = std::string(kTranslationUrlDefault),
      .checkoutHosts = {.paypal = std::string(kPaypalCheckoutHost),
                        .paypalSandbox = std::string(kPaypalSandboxCheckoutHost),
                        .alipay = std::string(kAlipayGatewayHost),
                        .alipaySandbox = std::string(kAlipaySandboxGatewayHost)},
  };
}

// Runs `operation` on the client, or fails as the client could not be opened (the library failed
// first at start-up).
template <class Operation>
auto App::withTranslation(Operation operation)
    -> std::invoke_result_t<Operation, translation::Client&> {
  // Every method below goes through here, so a missing client turns each call into the same
  // unavailable error.
  if (!translation) return std::unexpected(Error{std::string(kTranslationUnavailable)});
  return operation(*translation);
}

Result<translation::AccountSessionState> App::AccountMe() {
  return withTranslation([](translation::Client& client) { return client.Me(); });
}

Result<AccountWrapper> App::AccountLogin(const std::string& mode, const std::string& email,
                                         const std::string& password, bool agreed) {
  // The account is moved into AccountWrapper so that it serializes under an "account" key; the
  // client's error is passed on unchanged.
  return withTranslation([&](translation::Client& client) -> Result<AccountWrapper> {
    auto account = client.Login(mode, email, password, agreed);
    if (!account) return std::unexpected(account.error());
    return AccountWrapper{std::move(*account)};
  });
}

Result<OkWrapper> App::AccountLogout() {
  return withTranslation([](translation::Client& client) -> Result<OkWrapper> {
    // Logout's own success value is dropped, so callers only see {"ok": true} or the client's
    // error.
    if (auto done = client.Logout(); !done) return std::unexpected(done.error());
    return OkWrapper{};
  });
}

Result<OkWrapper> App::AccountChangePassword(const std::string& current, const std::string& next) {
  return withTranslation([&](translation::Client& client) -> Result<OkWrapper> {
    // Same shape as logout: success becomes OkWrapper, and a failure keeps the client's error.
    if (auto done = client.ChangePassword(current, next); !done) {
      return std::unexpected(done.error());
    }
    return OkWrapper{};
  });
}

Result<translation::LedgerPage> App::AccountLedger(std::int64_t cursor, std::int64_t size) {
  // cursor and size are forwarded as given; this method applies no paging rules of its own.
  return withTranslation([&](translation::Client& client) { return client.Ledger(cursor, size); });
}

Result<std::optional<translation::OrderPricing>> App::OrderPricing() {
  auto pricing = withTranslation([](translation::Client& client) { return client.OrderPricing(); });
  // A failure, or an empty optional when the client has no pricing, is returned without touching
  // the asset handler.
  if (!pricing || !*pricing) return pricing;
  // The recharge dialog is framed from the program's own origin, so the page must be ours to serve.
  for (const translation::PaymentRegion& region : (*pricing)->regions) {
    // Only the regions "zh" and "intl" with non-empty dialog HTML go to the asset handler; any
    // other region code, or an empty page, is skipped.
    if ((region.region == "zh" || region.region == "intl") && !region.dialogHtml.empty()) {
      AssetHandler().SetRechargeDialog(region.region, region.dialogHtml);
    }
  }
  // The pricing is returned whole, dialog HTML included, after the dialogs have been registered.
  return pricing;
}

Result<std::vector<translation::PaymentOrder>> App::Orders(const std::string& state) {
  return withTranslation([&](translation::Client& client) { return client.Orders(state); });
}

Result<std::optional<translation::PaymentOrder>> App::OrderDetail(const std::string& id) {
  return withTranslation([&](translation::Client& client) { return client.OrderDetail(id); });
}

Result<OrderWrapper> App::CreateOrder(const translation::RechargeTier& tier,
                                      const std::string& channel, const std::string& locale) {
  return withTranslation([&](translation::Client& client) -> Result<OrderWrapper> {
    // tier, channel and locale go straight to CreateTierOrder, and the created order is wrapped so
    // it serializes under "order".
    auto order = client.CreateTierOrder(tier, channel, locale);
    if (!order) return std::unexpected(order.error());
    return OrderWrapper{std::move(*order)};
  });
}

Result<OrderWrapper> App::OrderAction(const std::string& id, const std::string& action) {
  return withTranslation([&](translation::Client& client) -> Result<OrderWrapper> {
    auto order = client.Payment(id, action);
    if (!order) return std::unexpected(order.error());
    return OrderWrapper{std::move(*order)};
  });
}

// Translation tasks.

Result<translation::TranslationState> App::TranslationStatus() {
  return withTranslation([](translation::Client& client) -> Result<translation::TranslationState> {
    return client.StatusRefresh();
  });
}

Result<translation::TranslationState> App::TranslationSubmit(const std::string& bookId,
                                                             const std::string& sourceLanguage,
                                                             const std::string& targetLanguage) {
  return withTranslation([&](translation::Client& client) {
    return client.Submit(bookId, sourceLanguage, targetLanguage);
  });
}

Result<translation::TranslationState> App::TranslationRetry() {
  // Retry takes no task id, so this method does not choose which task is retried.
  return withTranslation([](translation::Client& client) { return client.Retry(); });
}

Result<translation::TranslationState> App::TranslationContinue(std::int64_t taskId) {
  return withTranslation([&](translation::Client& client) { return client.ContinueTask(taskId); });
}

Result<translation::DownloadResult> App::TranslationDownload(std::int64_t taskId) {
  return withTranslation([&](translation::Client& client) { return client.Download(taskId); });
}

// Messages and support.

Result<translation::MessageInboxState> App::TranslationInbox(std::int64_t cursor) {
  // cursor is forwarded as given, and the inbox state comes back untouched.
  return withTranslation([&](translation::Client& client) { return client.Inbox(cursor); });
}

Result<translation::MessageInboxState> App::TranslationReadMessage(const FreeValue& which) {
  // Only which.value is passed, so the client receives the bare value rather than the FreeValue
  // wrapper.
  return withTranslation(
      [&](translation::Client& client) { return client.ReadMessage(which.value); });
}

Result<std::vector<translation::SupportTicket>> App::SupportTickets() {
  return withTranslation([](translation::Client& client) { return client.SupportTickets(); });
}

Result<translation::SupportTicket> App::SupportAsk(const translation::SupportInput& question) {
  return withTranslation([&](translation::Client& client) { return client.SupportAsk(question); });
}

// Update check.

translation::UpdateInfo App::CheckUpdate() {
  // Never an error: without a client the latest version is simply unknown.
  if (!translation) return {.currentVersion = std::string(kProgramVersion)};
  // With a client present, the UpdateInfo is whatever the client builds; only the case without a
  // client is filled in here, and then with just the current version.
  return translation->CheckUpdate();
}

Status App::OpenUpdateDownload() {
  // Unlike CheckUpdate, this reports a missing client as an error, because no download can be
  // opened without one.
  return withTranslation([](translation::Client& client) { return client.OpenUpdateDownload(); });
}

}  // namespace vellora::app
