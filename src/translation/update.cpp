// The update check: which version the service calls current, and where to download it.

#include <algorithm>
#include <charconv>

#include "common/text.h"
#include "translation/client.h"
#include "translation/patterns.h"

namespace vellora::translation {
namespace {

struct VersionAnswer {
  std::string latestVersion;
  std::string downloadUrl;
};

void decode(json::Decoder& decoder, const json::Value& value, VersionAnswer& answer) {
  if (!decoder.object(value)) return;
  decoder.field(value, "latest_version", answer.latestVersion);
  decoder.field(value, "download_url", answer.downloadUrl);
}

bool isAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool allOf(std::string_view text, bool (*accepted)(char)) {
  for (char c : text) {
    if (!accepted(c)) return false;
  }
  return true;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHostCharacter(char c) { return isAsciiAlnum(c) || c == '-' || c == '.' || c == '_'; }
bool isAddressCharacter(char c) { return isHex(c) || c == ':' || c == '.'; }

// An empty port is allowed, as in "host:"; a number must fit a port.
bool validPort(std::string_view port) {
  if (port.empty()) return true;
  if (port.size() > 5 || !allOf(port, isDigit)) return false;
  int number = 0;
  std::from_chars(port.data(), port.data() + port.size(), number);
  return number <= 65535;
}

// A host name of plain letters, digits and "-._", or a bracketed IPv6 address, with an optional
// port. Anything a browser might read as a different host ("\", "%", non-ASCII look-alikes) fails.
bool validAuthority(std::string_view authority) {
  if (authority.starts_with('[')) {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return false;
    std::string_view address = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (address.empty() || !allOf(address, isAddressCharacter)) return false;
    return after.empty() || (after.starts_with(':') && validPort(after.substr(1)));
  }
  auto colon = authority.rfind(':');
  std::string_view host = authority.substr(0, colon);
  if (colon != std::string_view::npos && !validPort(authority.substr(colon + 1))) return false;
  return !host.empty() && allOf(host, isHostCharacter) && std::ranges::any_of(host, isAsciiAlnum);
}

// Characters a URL carries as they are after the host; "?" only once the query has begun.
bool keptAsWritten(char c, bool afterPath) {
  return isAsciiAlnum(c) ||
         std::string_view("-._~!$&'()*+,;=:@/").find(c) != std::string_view::npos ||
         (afterPath && c == '?');
}

// Path, query and fragment with every other byte escaped; nothing for a malformed escape.
std::optional<std::string> escapeRest(std::string_view rest) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string out;
  bool afterPath = false;
  bool inFragment = false;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (c == '%') {
      if (i + 2 >= rest.size() || !isHex(rest[i + 1]) || !isHex(rest[i + 2])) {
        return std::nullopt;
      }
      out.append(rest.substr(i, 3));
      i += 2;
      continue;
    }
    bool delimiter = (c == '?' && !afterPath) || (c == '#' && !inFragment);
    if (delimiter) {
      afterPath = true;
      inFragment = inFragment || c == '#';
      out += c;
      continue;
    }
    if (keptAsWritten(c, afterPath)) {
      out += c;
      continue;
    }
    auto byte = static_cast<unsigned char>(c);
    out += '%';
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0x0F];
  }
  return out;
}

}  // namespace

std::optional<std::array<std::int64_t, 3>> parseSemver(std::string_view text) {
  std::string version = trimSpace(text);
  if (!matches(patterns().version, version)) return std::nullopt;
  std::array<std::int64_t, 3> parts{};
  std::string_view rest = version;
  for (std::int64_t& part : parts) {
    std::string_view digits = rest.substr(0, rest.find('.'));
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), part);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    rest.remove_prefix(std::min(rest.size(), digits.size() + 1));
  }
  return parts;
}

bool IsNewerVersion(std::string_view current, std::string_view latest) {
  auto have = parseSemver(current);
  auto offered = parseSemver(latest);
  if (!have || !offered) return false;
  // Part by part, as numbers: 1.0.10 is later than 1.0.9.
  return *offered > *have;
}

std::string ValidDownloadURL(std::string_view text) {
  std::string link = trimSpace(text);
  constexpr std::string_view kScheme = "https://";
  if (!link.starts_with(kScheme)) return {};
  for (char c : link) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return {};
  }
  std::string_view rest = std::string_view(link).substr(kScheme.size());
  auto end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  // User information can dress a link up as another site ("https://vellora.app@evil.example").
  if (authority.find('@') != std::string_view::npos) return {};
  if (!validAuthority(authority)) return {};
  auto escaped = escapeRest(end == std::string_view::npos ? std::string_view() : rest.substr(end));
  if (!escaped) return {};
  return std::string(kScheme) + std::string(authority) + *escaped;
}

UpdateInfo Client::CheckUpdate() {
  std::string endpoint;
  {
    std::lock_guard lock(mu);
    if (updateCache) return *updateCache;
    endpoint = state.endpoint;
  }
  UpdateInfo info{.currentVersion = currentVersion};
  VersionAnswer answer;
  // A failed check is asked again next time; it never reaches the user as an error.
  if (!requestJSON(endpoint, "/version", std::nullopt, "", options.updateTimeout, &answer)) {
    return info;
  }
  std::string latest = trimSpace(answer.latestVersion);
  std::string link = ValidDownloadURL(answer.downloadUrl);
  info.updateAvailable = !latest.empty() && !link.empty() && IsNewerVersion(currentVersion, latest);
  if (!latest.empty()) info.latestVersion = std::move(latest);
  if (!link.empty()) info.downloadUrl = std::move(link);
  std::lock_guard lock(mu);
  updateCache = info;
  return info;
}

Status Client::OpenUpdateDownload() {
  UpdateInfo info = CheckUpdate();
  std::string link = info.downloadUrl ? ValidDownloadURL(*info.downloadUrl) : std::string();
  if (link.empty()) return fail(std::string(kInvalidDownloadLink));
  return openExternal(link);
}

}  // namespace vellora::translation
