#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "translation/client.h"
#include "translation/records.h"

namespace vellora::translation {

// The parts of an absolute URL that the checkout check looks at.
struct ParsedUrl {
  std::string scheme;  // lower case
  std::string host;    // with its port, as written
  bool hasUserInfo = false;
  std::string path;  // decoded
  std::string rawQuery;
  bool hasFragment = false;
};

// Absolute URLs only; nothing for white space, control or non-ASCII characters anywhere, or a
// malformed escape in the path.
std::optional<ParsedUrl> parseUrl(std::string_view text);

// The values of `key` in a query, decoded, in order. Pieces that cannot be decoded, or that hold a
// ";", are skipped.
std::vector<std::string> queryValues(std::string_view rawQuery, std::string_view key);

// The order's checkout link written out again from its parsed form, when it leads exactly to its
// provider's checkout page; nothing otherwise.
std::optional<std::string> checkoutLink(const PaymentOrder& order, const CheckoutHosts& hosts);

}  // namespace vellora::translation
