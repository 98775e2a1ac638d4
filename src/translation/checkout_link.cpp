/*
 * Checks that a payment order's checkout URL leads exactly to its provider's checkout page. A
 * small parser splits an absolute URL into scheme, host, path and raw query, and a query reader
 * pulls out decoded values by key. `checkoutLink` compares these parts with the configured hosts
 * and the provider's required path and query before it writes the link out again.
 */
#include "translation/checkout_link.h"

#include <algorithm>
#include <cctype>

#include "common/url.h"
#include "translation/patterns.h"

namespace vellora::translation {
namespace {

bool isSchemeCharacter(char c) {
  // Scheme characters after the first; `parseUrl` separately requires the first one to be a
  // letter.
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// "+" is a space in a query, then every "%XX" is decoded.
std::optional<std::string> queryUnescape(std::string_view text) {
  std::string spaced(text);
  // Replacing before decoding keeps an escaped "%2B" a literal plus: "a+b%2B" becomes "a b+".
  std::ranges::replace(spaced, '+', ' ');
  return percentDecode(spaced);
}

}  // namespace

std::optional<ParsedUrl> parseUrl(std::string_view text) {
  // A single space, control byte or non-ASCII byte anywhere rejects the whole text.
  bool plain = std::ranges::all_of(text, [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte < 0x7F;
  });
  if (text.empty() || !plain) return std::nullopt;

  ParsedUrl url;
  // The fragment is cut first, so a "?" or "/" after "#" is never read as query or path.
  if (auto hash = text.find('#'); hash != std::string_view::npos) {
    url.hasFragment = true;
    text = text.substr(0, hash);
  }
  auto colon = text.find(':');
  // A colon at 0 means an empty scheme; a missing colon means the text is not absolute.
  if (colon == 0 || colon == std::string_view::npos ||
      !std::isalpha(static_cast<unsigned char>(text[0])) ||
      !std::ranges::all_of(text.substr(0, colon), isSchemeCharacter)) {
    return std::nullopt;
  }
  for (char c : text.substr(0, colon)) {
    url.scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  text.remove_prefix(colon + 1);
  // Only URLs with an authority pass, so "mailto:x" is rejected.
  if (!text.starts_with("//")) return std::nullopt;
  text.remove_prefix(2);

  // The query is split off before the path is looked for, so in "h?x=/y" the host is "h".
  if (auto question = text.find('?'); question != std::string_view::npos) {
    url.rawQuery = text.substr(question + 1);
    text = text.substr(0, question);
  }
  auto slash = text.find('/');
  std::string_view authority = text.substr(0, slash);
  // The last "@" ends the user information: in "a@b@h" the host is "h".
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    url.hasUserInfo = true;
    authority.remove_prefix(at + 1);
  }
  // Kept as written, port included and not lower-cased.
  url.host = authority;
  if (slash != std::string_view::npos) {
    // Only the path is decoded; the query stays raw for `queryValues`. Without a slash the path
    // stays empty.
    auto path = percentDecode(text.substr(slash));
    if (!path) return std::nullopt;
    url.path = std::move(*path);
  }
  return url;
}

std::vector<std::string> queryValues(std::string_view rawQuery, std::string_view key) {
  std::vector<std::string> values;
  while (!rawQuery.empty()) {
    auto amp = rawQuery.find('&');
    std::string_view piece = rawQuery.substr(0, amp);
    rawQuery = amp == std::string_view::npos ? std::string_view() : rawQuery.substr(amp + 1);
    // Empty pieces, such as the one a trailing "&" leaves, are skipped, as is any piece with ";".
    if (piece.empty() || piece.find(';') != std::string_view::npos) continue;
    auto equals = piece.find('=');
    auto name = queryUnescape(piece.substr(0, equals));
    // A piece without "=" has an empty value: in "a&b=1", key "a" gives "".
    auto value = queryUnescape(equals == std::string_view::npos ? std::string_view()
                                                                : piece.substr(equals + 1));
    if (!name || !value || *name != key) continue;
    values.push_back(std::move(*value));
  }
  return values;
}

std::optional<std::string> checkoutLink(const PaymentOrder& order, const CheckoutHosts& hosts) {
  auto url = parseUrl(order.checkoutUrl);
  if (!url || url->hasUserInfo || url->hasFragment) return std::nullopt;
  // Any environment other than "sandbox" uses the production hosts.
  bool sandbox = order.environment == "sandbox";
  // Compared exactly below, so the host's case and port must match the configured host.
  std::string origin = url->scheme + "://" + url->host;

  if (order.channel == "paypal") {
    if (origin != "https://" + (sandbox ? hosts.paypalSandbox : hosts.paypal)) return std::nullopt;
    // Compared in decoded form.
    if (url->path != "/checkoutnow") return std::nullopt;
    auto tokens = queryValues(url->rawQuery, "token");
    // Exactly one token, and it must match the token pattern.
    if (tokens.size() != 1 || !matches(patterns().paypalToken, tokens[0])) return std::nullopt;
  } else if (order.channel == "alipay") {
    if (origin != "https://" + (sandbox ? hosts.alipaySandbox : hosts.alipay)) return std::nullopt;
    if (url->path != "/gateway.do") return std::nullopt;
    auto methods = queryValues(url->rawQuery, "method");
    auto signs = queryValues(url->rawQuery, "sign");
    // The first "method" value must name the page-pay call, and the first "sign" must be
    // non-empty.
    if (methods.empty() || methods[0] != "alipay.trade.page.pay") return std::nullopt;
    if (signs.empty() || signs[0].empty()) return std::nullopt;
  } else {
    return std::nullopt;
  }
  return origin + url->path + "?" + url->rawQuery;
}

}  // namespace vellora::translation
