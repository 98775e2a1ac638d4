/*
 * Runs the client's account operations against the service. Each one follows the client's pattern:
 * it copies the base URL, account and decrypted token under `mu`, releases the lock for the
 * request, then locks again to apply the answer. Where the session may have changed while the
 * request ran, the answer is dropped. The two answer structs and their decoders read the service's
 * JSON.
 */
#include "common/base64.h"
#include "translation/client.h"

namespace vellora::translation {
namespace {

// The "/me" answer; `account` stays empty when the field is absent.
struct MeAnswer {
  std::optional<Account> account;
};

void decode(json::Decoder& decoder, const json::Value& value, MeAnswer& answer) {
  // A value that is not an object leaves the answer empty.
  if (!decoder.object(value)) return;
  decoder.field(value, "account", answer.account);
}

struct SignInAnswer {
  std::string token;
  std::optional<Account> account;
};

// An absent token stays empty, which `Login` then refuses.
void decode(json::Decoder& decoder, const json::Value& value, SignInAnswer& answer) {
  if (!decoder.object(value)) return;
  decoder.field(value, "token", answer.token);
  decoder.field(value, "account", answer.account);
}

// A JSON object of text fields, in the order given.
std::string textObject(
    std::initializer_list<std::pair<std::string_view, std::string_view>> fields) {
  // The writer escapes each text, so an email or password with quotes stays valid JSON.
  json::Writer writer;
  writer.beginObject();
  for (const auto& [key, text] : fields) writer.field(key, text);
  writer.endObject();
  return writer.take();
}

}  // namespace

Result<AccountSessionState> Client::Me() {
  std::string user;
  std::string endpoint;
  std::string token;
  {
    std::lock_guard lock(mu);
    // Signed out needs no request: only the local pending and uploading flags are reported.
    if (!state.session) {
      return AccountSessionState{.pending = state.pending.has_value(), .uploading = uploading};
    }
    user = state.session->user;
    endpoint = state.endpoint;
    auto held = tokenLocked();
    if (!held) return std::unexpected(held.error());
    token = std::move(*held);
  }
  MeAnswer answer;
  if (auto sent = requestJSON(endpoint, "/me", std::nullopt, token, {}, &answer); !sent) {
    return std::unexpected(sent.error());
  }
  std::lock_guard lock(mu);
  // The session may have ended, or moved to another account or base URL, during the request; the
  // account is then withheld, while the flags are still read fresh.
  bool same = state.session && state.session->user == user && state.endpoint == endpoint;
  return AccountSessionState{.account = same ? answer.account : std::nullopt,
                             .pending = state.pending.has_value(),
                             .uploading = uploading};
}

Result<Account> Client::Login(const std::string& action, const std::string& email,
                              const std::string& password, bool agreed) {
  // The terms check runs before the action is validated, so an unagreed "register" always reports
  // the terms.
  if (action == "register" && !agreed) return fail(std::string(kTermsNotAccepted));
  if (action != "login" && action != "register") return fail(std::string(kInvalidAccountAction));
  // Checked before asking the service, because the token it returns can only be stored encrypted.
  if (!vault.IsEncryptionAvailable()) return fail(std::string(kEncryptionUnavailable));
  std::string endpoint;
  {
    std::lock_guard lock(mu);
    if (uploading || creatingOrder) return fail(std::string(kSubmitting));
    endpoint = state.endpoint;
  }

  SignInAnswer answer;
  // No token and the usual deadline; the non-empty body makes this a POST.
  auto sent = requestJSON(endpoint, "/auth/" + action,
                          textObject({{"email", email}, {"password", password}}), "", {}, &answer);
  if (!sent) return std::unexpected(sent.error());
  // Storing a session without a token or an account would sign the user in to nothing: every
  // later call would fail with a message about the stored credentials.
  if (answer.token.empty() || !answer.account || answer.account->id.empty()) {
    return fail(std::string(kIncompatibleService));
  }
  // Encrypted outside the lock; only the final bookkeeping holds `mu`.
  auto cipher = vault.EncryptString(answer.token);
  if (!cipher) return std::unexpected(cipher.error());

  std::lock_guard lock(mu);
  // The unconfirmed upload must be confirmed by the account that sent it.
  if (state.pending && state.pending->user != answer.account->id) {
    return fail(std::string(kPendingBelongsToOther));
  }
  // Another account's upload failure or tasks are not this one's to see.
  if (!state.session || state.session->user != answer.account->id) forgetAccountLocked();
  // Stored as base64 of the vault cipher; `tokenLocked` reverses both steps.
  state.session = sessionState{.user = answer.account->id, .secret = encodeBase64(*cipher)};
  if (auto saved = saveLocked(); !saved) return std::unexpected(saved.error());
  knownAccount = answer.account;
  return *answer.account;
}

Status Client::Logout() {
  std::string endpoint;
  std::string token;
  bool signedIn = false;
  {
    std::lock_guard lock(mu);
    // A pending upload also blocks sign-out, so its confirmation stays with the account that sent
    // it.
    if (uploading || creatingOrder || state.pending) return fail(std::string(kCannotSignOutYet));
    endpoint = state.endpoint;
    signedIn = state.session.has_value();
    if (signedIn) {
      auto held = tokenLocked();
      if (!held) return std::unexpected(held.error());
      token = std::move(*held);
    }
  }
  // The service ends the session first; when it cannot be reached, the user stays signed in and
  // can try again.
  if (signedIn) {
    // The "{}" body makes this a POST.
    if (auto sent = requestJSON(endpoint, "/auth/logout", std::string("{}"), token); !sent) {
      return sent;
    }
  }
  std::lock_guard lock(mu);
  // Reached only after the service ended the session, or when nobody was signed in.
  state.session.reset();
  forgetAccountLocked();
  return saveLocked();
}

Status Client::ChangePassword(const std::string& current, const std::string& next) {
  auto context = authContext();
  if (!context) return std::unexpected(context.error());
  // Unlike `Ledger`, being signed out is an error here.
  if (!context->signedIn) return fail(std::string(kSignInFirst));
  return requestJSON(context->endpoint, "/auth/password",
                     textObject({{"current_password", current}, {"new_password", next}}),
                     context->token);
}

Result<LedgerPage> Client::Ledger(std::int64_t before, std::int64_t limit) {
  // A `before` of 0 asks for the first page and is not sent.
  if (before < 0) return fail(std::string(kInvalidLedgerCursor));
  if (limit < 1 || limit > 100) return fail(std::string(kInvalidLedgerLimit));
  auto context = authContext();
  if (!context) return std::unexpected(context.error());
  // Signed out shows an empty page rather than an error.
  if (!context->signedIn) return LedgerPage{};

  // For example, limit 20 and before 57 give "limit=20&before=57"; limit 20 and before 0 give
  // "limit=20".
  std::string query = "limit=" + std::to_string(limit);
  if (before > 0) query += "&before=" + std::to_string(before);
  LedgerPage page;
  auto sent =
      requestJSON(context->endpoint, "/ledger?" + query, std::nullopt, context->token, {}, &page);
  if (!sent) return std::unexpected(sent.error());
  // An answer for a session that ended meanwhile belongs to nobody on screen.
  if (!sessionMatches(context->user, context->endpoint)) return LedgerPage{};
  return page;
}

}  // namespace vellora::translation
