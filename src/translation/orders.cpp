/*
 * Handles recharge orders with the service: it reads pricing and order lists, creates an order for
 * a recharge tier, and runs actions on an existing order, such as getting its payment code or
 * opening a provider's checkout page. Each public method checks its input first. It then takes the
 * signed-in endpoint and token and calls requestJSON, which decodes the answer into one of the
 * small answer structs here. CreateTierOrder lets only one creation run at a time, using the
 * creatingOrder flag held under mu. When a creation answer is lost, createOrder looks for a
 * matching pending order instead of creating a second one.
 */
#include <array>

#include "common/text.h"
#include "translation/checkout_link.h"
#include "translation/client.h"
#include "translation/patterns.h"

namespace vellora::translation {
namespace {

// Upper bound on a tier's points plus bonus points; CreateTierOrder refuses any total above it.
constexpr std::int64_t kMostPoints = 9'000'000'000'000'000;

struct PricingAnswer {
  std::optional<translation::OrderPricing> pricing;
};

void decode(json::Decoder& decoder, const json::Value& value, PricingAnswer& answer) {
  if (!decoder.object(value)) return;
  decoder.field(value, "pricing", answer.pricing);
}

struct OrdersAnswer {
  std::optional<std::vector<PaymentOrder>> orders;
};

void decode(json::Decoder& decoder, const json::Value& value, OrdersAnswer& answer) {
  if (!decoder.object(value)) return;
  decoder.field(value, "orders", answer.orders);
}

// The answer of a creation or an order action: the order, and its payment code beside it.
struct OrderAnswer {
  std::optional<PaymentOrder> order;
  std::optional<std::string> qrCode;
  std::optional<std::string> qrImage;
};

void decode(json::Decoder& decoder, const json::Value& value, OrderAnswer& answer) {
  if (!decoder.object(value)) return;
  decoder.field(value, "order", answer.order);
  decoder.field(value, "qr_code", answer.qrCode);
  decoder.field(value, "qr_image", answer.qrImage);
}

// The answer's order with the payment code put into it; an order of only `id` when the answer
// carries a code but no order; nothing when it carries neither.
std::optional<PaymentOrder> withCode(const OrderAnswer& answer, const std::string& id) {
  if (!answer.order && !answer.qrCode && !answer.qrImage) return std::nullopt;
  // A code-only answer still yields an order, built from the id the caller passes: Payment with id
  // "42" and only qr_code "X" gives an order with id "42" and qrCode "X". createOrder passes an
  // empty id, so there such an order fails its id check.
  PaymentOrder order = answer.order.value_or(PaymentOrder{.id = id});
  if (answer.qrCode) order.qrCode = answer.qrCode;
  if (answer.qrImage) order.qrImage = answer.qrImage;
  return order;
}

bool isChannel(std::string_view channel) {
  return channel == "alipay" || channel == "paypal" || channel == "wechat";
}

bool isOrderAction(std::string_view action) {
  static constexpr std::array<std::string_view, 5> kActions = {"code", "close", "query", "refresh",
                                                               "open-checkout"};
  return std::ranges::find(kActions, action) != kActions.end();
}

// A pending order awaiting payment through a provider's own checkout page.
bool awaitsCheckout(const std::optional<PaymentOrder>& order) {
  // A wechat order never qualifies, and neither does any order that is not pending.
  return order && order->state == "pending" &&
         (order->channel == "paypal" || order->channel == "alipay");
}

std::string creationBody(const RechargeTier& tier, const std::string& channel,
                         const std::string& locale, std::int64_t points) {
  json::Writer writer;
  writer.beginObject();
  writer.field("channel", channel);
  writer.field("tier_id", tier.id);
  // Points here already include the bonus. The currency is sent only for paypal, the one channel
  // CreateTierOrder requires to be in USD.
  writer.field("expected_amount", tier.amount);
  writer.field("expected_points", points);
  if (channel == "paypal") writer.field("expected_currency", tier.currency);
  if (!locale.empty()) writer.field("ui_locale", locale);
  writer.endObject();
  return writer.take();
}

}  // namespace

Result<std::optional<translation::OrderPricing>> Client::OrderPricing() {
  auto context = authContext();
  if (!context) return std::unexpected(context.error());
  // Signed out means no pricing, not an error.
  if (!context->signedIn) return std::nullopt;
  PricingAnswer answer;
  auto sent =
      requestJSON(context->endpoint, "/orders/pricing", std::nullopt, context->token, {}, &answer);
  if (!sent) return std::unexpected(sent.error());
  // A session that ended or changed during the request gets no pricing rather than another
  // account's.
  if (!sessionMatches(context->user, context->endpoint)) return std::nullopt;
  return answer.pricing;
}

Result<std::vector<PaymentOrder>> Client::Orders(const std::string& filter) {
  // An empty filter lists orders in every state; any other value outside the three is refused
  // before any request.
  if (!filter.empty() && filter != "pending" && filter != "paid" && filter != "closed") {
    return fail(std::string(kInvalidOrderState));
  }
  auto context = authContext();
  if (!context) return std::unexpected(context.error());
  if (!context->signedIn) return std::vector<PaymentOrder>();
  OrdersAnswer answer;
  std::string path = filter.empty() ? "/orders" : "/orders?state=" + filter;
  auto sent = requestJSON(context->endpoint, path, std::nullopt, context->token, {}, &answer);
  if (!sent) return std::unexpected(sent.error());
  // An answer without an orders field reads as an empty list.
  if (!sessionMatches(context->user, context->endpoint) || !answer.orders) {
    return std::vector<PaymentOrder>();
  }
  return std::move(*answer.orders);
}

Result<std::optional<PaymentOrder>> Client::OrderDetail(const std::string& id) {
  if (!matches(patterns().orderId, id)) return fail(std::string(kInvalidOrderId));
  auto context = authContext();
  if (!context) return std::unexpected(context.error());
  if (!context->signedIn) return fail(std::string(kSignInFirst));
  OrderAnswer answer;
  auto sent =
      requestJSON(context->endpoint, "/orders/" + id, std::nullopt, context->token, {}, &answer);
  if (!sent) return std::unexpected(sent.error());
  // Empty when the answer carries no order.
  return answer.order;
}

Result<PaymentOrder> Client::CreateTierOrder(const RechargeTier& tier, const std::string& channel,
                                             const std::string& locale) {
  if (tier.id <= 0 || !matches(patterns().tierAmount, tier.amount) || tier.points <= 0 ||
      tier.bonusPoints < 0) {
    return fail(std::string(kInvalidTier));
  }
  std::int64_t points = 0;
  // The sum is checked for overflow before the range: points of 9e18 plus a bonus of 1e18 would
  // wrap past the 64-bit limit instead of exceeding kMostPoints.
  if (__builtin_add_overflow(tier.points, tier.bonusPoints, &points) || points < 1 ||
      points > kMostPoints) {
    return fail(std::string(kInvalidPoints));
  }
  if (!isChannel(channel)) return fail(std::string(kInvalidChannel));
  if (channel == "paypal" && tier.currency != "USD") return fail(std::string(kPaypalNeedsDollars));
  std::string uiLocale = trimSpace(locale);
  // An empty locale skips the pairing rules. A Chinese locale may use alipay or wechat but not
  // paypal, and every other locale may use only paypal.
  if (!uiLocale.empty()) {
    bool chinese = matches(patterns().chineseLocale, uiLocale);
    if (chinese && channel == "paypal") return fail(std::string(kChineseNeedsYuan));
    if (!chinese && channel != "paypal") return fail(std::string(kOthersNeedPaypal));
  }

  std::string endpoint;
  std::string token;
  {
    // The session check, the busy check, taking the token and setting the flag happen under one
    // lock, so two concurrent calls cannot both pass the flag.
    std::lock_guard lock(mu);
    if (!state.session) return fail(std::string(kSignInFirst));
    if (creatingOrder) return fail(std::string(kOrderBeingCreated));
    auto held = tokenLocked();
    if (!held) return std::unexpected(held.error());
    token = std::move(*held);
    endpoint = state.endpoint;
    creatingOrder = true;
  }
  // The guard clears the flag on every return from createOrder, failures included, so the next
  // creation is not blocked.
  struct ClearCreating {
    Client& client;
    ~ClearCreating() {
      std::lock_guard lock(client.mu);
      client.creatingOrder = false;
    }
  } clear{*this};
  return createOrder(endpoint, token, tier, channel, uiLocale, points);
}

Result<PaymentOrder> Client::createOrder(const std::string& endpoint, const std::string& token,
                                         const RechargeTier& tier, const std::string& channel,
                                         const std::string& locale, std::int64_t points) {
  OrderAnswer answer;
  auto sent = requestJSON(endpoint, "/orders", creationBody(tier, channel, locale, points), token,
                          {}, &answer);
  std::optional<PaymentOrder> created;
  if (sent) {
    // On success the id comes only from the answer's order; a code without an order leaves the id
    // empty and is refused below.
    created = withCode(answer, "");
  } else if (sent.error().status >= 1 && sent.error().status <= 499) {
    // The service refused the order: nothing was created.
    return std::unexpected(sent.error());
  } else {
    // The order may exist although its answer was lost: find it instead of creating another.
    OrdersAnswer pending;
    // This search covers failures with status 0 or 500 and above. The first pending order that
    // matches channel, points, amount and, for paypal, currency is taken as the created one. If
    // the list request itself fails, creation stays unconfirmed.
    auto listed = requestJSON(endpoint, "/orders?state=pending", std::nullopt, token, {}, &pending);
    if (!listed) return fail(std::string(kCreationUnconfirmed));
    for (const PaymentOrder& order : pending.orders.value_or(std::vector<PaymentOrder>())) {
      if (order.channel == channel && order.points == points && order.amount == tier.amount &&
          (channel != "paypal" || order.currency == tier.currency)) {
        created = order;
        break;
      }
    }
    if (!created) return fail(std::string(kCreatedOrderNotFound));
  }
  // Also reached when a successful answer carried neither an order nor a code.
  if (!created || created->id.empty()) return fail(std::string(kCreationAnswerBroken));
  return std::move(*created);
}

Result<std::optional<PaymentOrder>> Client::Payment(const std::string& id,
                                                    const std::string& action) {
  // The action is checked against the fixed list before any request, so it can go into the path
  // unescaped.
  if (!matches(patterns().orderId, id) || !isOrderAction(action)) {
    return fail(std::string(kInvalidOrderAction));
  }
  auto context = authContext();
  if (!context) return std::unexpected(context.error());
  if (!context->signedIn) return fail(std::string(kSignInFirst));
  if (action == "open-checkout") {
    auto opened = openCheckout(context->endpoint, context->token, id);
    if (!opened) return std::unexpected(opened.error());
    return std::optional(std::move(*opened));
  }
  OrderAnswer answer;
  std::string path = "/orders/" + id;
  std::optional<std::string> body;
  // "query" is a plain GET of the order. Every other action POSTs "{}" to its own path, e.g.
  // "close" to /orders/<id>/close.
  if (action != "query") {
    path += "/" + action;
    body = "{}";
  }
  auto sent = requestJSON(context->endpoint, path, body, context->token, {}, &answer);
  if (!sent) return std::unexpected(sent.error());
  return withCode(answer, id);
}

Result<PaymentOrder> Client::openCheckout(const std::string& endpoint, const std::string& token,
                                          const std::string& id) {
  OrderAnswer current;
  // The order's current state is read first, so a checkout page is opened only for an order still
  // awaiting it.
  auto read = requestJSON(endpoint, "/orders/" + id, std::nullopt, token, {}, &current);
  if (!read) return std::unexpected(read.error());
  if (!awaitsCheckout(current.order)) return fail(std::string(kCheckoutUnavailable));
  std::optional<PaymentOrder> order = current.order;
  // With no checkout URL yet, the code request supplies the order that replaces the one just read.
  if (order->checkoutUrl.empty()) {
    OrderAnswer coded;
    auto made =
        requestJSON(endpoint, "/orders/" + id + "/code", std::string("{}"), token, {}, &coded);
    if (!made) return std::unexpected(made.error());
    order = withCode(coded, id);
  }
  // This is checked again because the code request may return a changed order, or none.
  if (!order || order->state != "pending") return fail(std::string(kCheckoutUnavailable));
  auto link = checkoutLink(*order, options.checkoutHosts);
  if (!link) return fail(std::string(kCheckoutUnavailable));
  // With no opener set, the order is returned without opening the link.
  if (!openExternal) return std::move(*order);
  if (auto opened = openExternal(*link); !opened) return std::unexpected(opened.error());
  return std::move(*order);
}

}  // namespace vellora::translation
