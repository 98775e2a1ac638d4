// The service's in-program mail: system messages to the signed-in account, and support questions
// whose replies arrive later.

#include <cmath>
#include <limits>

#include "common/text.h"
#include "translation/client.h"
#include "translation/patterns.h"

namespace vellora::translation {
namespace {

struct TicketsAnswer {
  std::optional<std::vector<SupportTicket>> tickets;
};

void decode(json::Decoder& decoder, const json::Value& value, TicketsAnswer& answer) {
  if (!decoder.object(value)) return;
  decoder.field(value, "tickets", answer.tickets);
}

struct TicketAnswer {
  std::optional<SupportTicket> ticket;
};

void decode(json::Decoder& decoder, const json::Value& value, TicketAnswer& answer) {
  if (!decoder.object(value)) return;
  decoder.field(value, "ticket", answer.ticket);
}

// The message id the front end names: a whole number above 0, also when it arrives as 7.0.
// Numbers beyond 64 bits name no message rather than a wrapped-around one.
std::optional<std::int64_t> messageNumber(const json::Value& which) {
  constexpr auto kMost = std::numeric_limits<std::int64_t>::max();
  if (which.is_number_unsigned()) {
    auto number = which.get<std::uint64_t>();
    if (number == 0 || number > static_cast<std::uint64_t>(kMost)) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  if (which.is_number_integer()) {
    auto number = which.get<std::int64_t>();
    if (number <= 0) return std::nullopt;
    return number;
  }
  if (which.is_number_float()) {
    double number = which.get<double>();
    // 2^63 is the first double past the largest 64-bit integer.
    if (!(number >= 1) || number >= 0x1p63 || std::trunc(number) != number) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  return std::nullopt;
}

// Counted in code points: a question of 3000 Chinese characters is 9000 bytes and still fits.
bool validQuestion(const SupportInput& question) {
  return matches(patterns().requestId, question.requestId) && !question.body.empty() &&
         codePointCount(question.body) <= kMaxQuestionLength &&
         (question.orderId.empty() || matches(patterns().orderId, question.orderId));
}

}  // namespace

Result<MessageInboxState> Client::Inbox(std::int64_t before) {
  if (before < 0) return fail(std::string(kInvalidMessageCursor));
  auto context = authContext();
  if (!context) return std::unexpected(context.error());
  // Signed out is an empty inbox, not an error: the screen shows it as such.
  if (!context->signedIn) return MessageInboxState{};
  std::string path = before == 0 ? "/messages" : "/messages?before=" + std::to_string(before);
  MessageInboxState inbox;
  auto sent = requestJSON(context->endpoint, path, std::nullopt, context->token, {}, &inbox);
  if (!sent) return std::unexpected(sent.error());
  // An answer for a session that ended meanwhile belongs to nobody on screen.
  if (!sessionMatches(context->user, context->endpoint)) return MessageInboxState{};
  inbox.accountId = context->user;
  return inbox;
}

Result<MessageInboxState> Client::ReadMessage(const json::Value& which) {
  auto context = authContext();
  if (!context) return std::unexpected(context.error());
  if (!context->signedIn) return fail(std::string(kSignInFirst));
  std::string path;
  if (auto number = messageNumber(which)) {
    path = "/messages/" + std::to_string(*number) + "/read";
  } else if (which.is_string() && which.get<std::string>() == "all") {
    path = "/messages/read-all";
  } else {
    return fail(std::string(kInvalidMessageId));
  }
  if (auto sent = requestJSON(context->endpoint, path, std::string("{}"), context->token); !sent) {
    return std::unexpected(sent.error());
  }
  return Inbox(0);
}

Result<std::vector<SupportTicket>> Client::SupportTickets() {
  auto context = authContext();
  if (!context) return std::unexpected(context.error());
  if (!context->signedIn) return fail(std::string(kSignInFirst));
  TicketsAnswer answer;
  auto sent = requestJSON(context->endpoint, "/support", std::nullopt, context->token, {}, &answer);
  if (!sent) return std::unexpected(sent.error());
  return std::move(answer.tickets).value_or(std::vector<SupportTicket>());
}

Result<SupportTicket> Client::SupportAsk(const SupportInput& input) {
  SupportInput question{
      .requestId = input.requestId, .orderId = input.orderId, .body = trimSpace(input.body)};
  if (!validQuestion(question)) return fail(std::string(kInvalidQuestion));
  auto context = authContext();
  if (!context) return std::unexpected(context.error());
  if (!context->signedIn) return fail(std::string(kSignInFirst));
  TicketAnswer answer;
  auto sent = requestJSON(context->endpoint, "/support", json::encode(question), context->token, {},
                          &answer);
  if (!sent) return std::unexpected(sent.error());
  // A ticket without an id cannot be told apart from the others; sending the question again with
  // the same request id is safe, the service recognises it.
  if (!answer.ticket || answer.ticket->id.empty()) return fail(std::string(kIncompatibleService));
  return std::move(*answer.ticket);
}

}  // namespace vellora::translation
