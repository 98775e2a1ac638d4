/*
 * Answers the two URL prefixes: recharge dialog pages come from a map that SetRechargeDialog
 * fills, and book requests are split at slashes into a work id, a kind and an optional third part.
 * The kinds "entries" and "entry" go through the shared ArchiveCache to list a work's source
 * archive or send one of its entries. Any other kind is resolved by the library's AssetPath into a
 * file that is opened and passed to serveBytes, which applies conditions and ranges. The library
 * pointer and the dialog map are read under a shared lock and set under a unique one; the archive
 * cache guards itself.
 */
#include "assets/handler.h"

#include <charconv>
#include <expected>
#include <mutex>
#include <optional>

#include "assets/archive.h"
#include "assets/content_types.h"
#include "common/json.h"

namespace vellora::assets {
namespace {

constexpr std::string_view kUnreadable = "本地文件不存在或无法读取";
constexpr std::string_view kNotFound = "Not found";

// A decimal integer with one optional sign; nothing for anything else, overflow included.
std::optional<std::int64_t> parseInteger(std::string_view text) {
  // from_chars takes a leading '-' but never a '+', so a '+' is dropped here by hand, and "+-5" is
  // then refused so that only one sign is allowed.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses trailing text such as "12a"; a value outside int64 makes from_chars
  // report result_out_of_range.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// An archive entry's index: digits only, without leading zeros, so that an entry has one URL.
std::optional<std::uint64_t> parseIndex(std::string_view text) {
  // "0" alone is allowed; "01" or "007" would name the same entry as "1" or "7" and are refused.
  if (text.size() > 1 && text.starts_with('0')) return std::nullopt;
  std::uint64_t value = 0;
  // For an unsigned type from_chars accepts no sign at all, so "-1" and "+1" both fail here.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Empty parts are kept: "42/page/3" gives {"42", "page", "3"}, "42/page/" gives an empty last
// part, "a//b" gives three parts, and text without a slash gives one part.
std::vector<std::string_view> splitAtSlashes(std::string_view text) {
  std::vector<std::string_view> parts;
  while (true) {
    std::size_t slash = text.find('/');
    parts.push_back(text.substr(0, slash));
    if (slash == std::string_view::npos) return parts;
    text.remove_prefix(slash + 1);
  }
}

// Any origin may read these answers, and nosniff holds the browser to the declared type.
void setBookHeaders(HttpResponse& response, std::string_view type) {
  response.setHeader("Content-Type", std::string(type));
  response.setHeader("Access-Control-Allow-Origin", "*");
  response.setHeader("X-Content-Type-Options", "nosniff");
}

// A work's source file opened as a zip archive, or the answer that says why it is not one.
std::expected<std::shared_ptr<const Archive>, HttpResponse> openSourceArchive(
    vellora::library::Library& lib, ArchiveCache& archives, std::string_view id) {
  auto path = lib.AssetPath(id, "source", std::nullopt);
  if (!path) return std::unexpected(HttpResponse::text(404, kUnreadable));
  auto file = OpenFile::open(*path);
  if (!file) return std::unexpected(HttpResponse::text(404, kUnreadable));
  // The cache is keyed by the resolved path and compares the open file's identity, so a replaced
  // source file is read again.
  auto archive = archives.open(*path, **file);
  // The archive's own failure text, such as libzip's, goes back with 422.
  if (!archive) return std::unexpected(HttpResponse::text(422, archive.error().message));
  return std::move(*archive);
}

// The page lists a comic's entries and then loads them one at a time, instead of moving the whole
// archive through the slow web view before the first page can show.
HttpResponse serveEntries(vellora::library::Library& lib, ArchiveCache& archives,
                          std::string_view id) {
  auto archive = openSourceArchive(lib, archives, id);
  if (!archive) return std::move(archive.error());
  json::Writer writer;
  writer.beginObject();
  writer.field("entries", (*archive)->entries());
  writer.endObject();
  HttpResponse response{.status = 200, .headers = {}, .body = ResponseBody(writer.take())};
  setBookHeaders(response, "application/json; charset=utf-8");
  // The listing has no validators of its own, so the client asks again each time.
  response.setHeader("Cache-Control", "no-cache");
  return response;
}

HttpResponse serveEntry(const HttpRequest& request, vellora::library::Library& lib,
                        ArchiveCache& archives, std::string_view id, std::string_view indexText) {
  std::optional<std::uint64_t> index = parseIndex(indexText);
  // Malformed index text is refused before the archive is opened at all.
  if (!index) return HttpResponse::text(404, kNotFound);
  auto archive = openSourceArchive(lib, archives, id);
  if (!archive) return std::move(archive.error());
  // Checked here so that the entries()[*index] below stays in bounds.
  if (*index >= (*archive)->entries().size()) return HttpResponse::text(404, kNotFound);
  const ArchiveEntry& entry = (*archive)->entries()[*index];
  auto source = Archive::openEntry(*archive, *index);
  if (!source) {
    // The declared size alone tells an entry refused for its size from a damaged one.
    int status = entry.size > Archive::kMaxEntryBytes ? 413 : 422;
    return HttpResponse::text(status, source.error().message);
  }
  HttpResponse response;
  setBookHeaders(response, contentTypeFor(entry.name));
  response.setHeader("Cache-Control", "no-cache");
  // Ranges and conditions apply to the entry's uncompressed bytes, dated by the archive file.
  return serveBytes(request, std::move(*source), std::move(response));
}

}  // namespace

void Handler::SetLibrary(vellora::library::Library* lib) {
  std::unique_lock lock(mu);
  library = lib;
}

void Handler::SetRechargeDialog(const std::string& region, std::string html) {
  std::unique_lock lock(mu);
  rechargeDialogs[region] = std::move(html);
}

HttpResponse Handler::ServeHTTP(const HttpRequest& request) const {
  std::string_view path = request.path;
  if (path.starts_with(kRechargeDialogPrefix)) {
    return serveDialog(path.substr(kRechargeDialogPrefix.size()));
  }
  if (path.starts_with(kBookPrefix)) return serveBook(request, path.substr(kBookPrefix.size()));
  return HttpResponse::text(404, "404 page not found");
}

HttpResponse Handler::serveBook(const HttpRequest& request, std::string_view rest) const {
  vellora::library::Library* lib = nullptr;
  {
    // Only the pointer is copied under the lock; the library is then used without it, since it
    // outlives the handler.
    std::shared_lock lock(mu);
    lib = library;
  }
  if (lib == nullptr) return HttpResponse::text(404, kUnreadable);

  std::vector<std::string_view> parts = splitAtSlashes(rest);
  // "42/cover" has two parts and "42/page/3" three; anything shorter or longer is refused.
  if (parts.size() != 2 && parts.size() != 3) return HttpResponse::text(404, kNotFound);
  if (parts[1] == "entries") {
    // "42/entries/x" is refused instead of being read as a listing.
    if (parts.size() != 2) return HttpResponse::text(404, kNotFound);
    return serveEntries(*lib, archives, parts[0]);
  }
  if (parts[1] == "entry") {
    if (parts.size() != 3) return HttpResponse::text(404, kNotFound);
    return serveEntry(request, *lib, archives, parts[0], parts[2]);
  }
  std::optional<std::int64_t> page;
  // An empty third part, as in "42/page/", means no page number rather than a bad one.
  if (parts.size() == 3 && !parts[2].empty()) {
    page = parseInteger(parts[2]);
    // "+3" and "-3" pass the parse; "3x" and overflowing text answer 404.
    if (!page) return HttpResponse::text(404, kUnreadable);
  }
  auto path = lib->AssetPath(parts[0], parts[1], page);
  if (!path) return HttpResponse::text(404, kUnreadable);
  auto file = OpenFile::open(*path);
  if (!file) return HttpResponse::text(404, kUnreadable);

  HttpResponse response;
  // The type follows the resolved file's extension, not the request's path.
  setBookHeaders(response, contentTypeFor(*path));
  return serveBytes(request, std::move(*file), std::move(response));
}

HttpResponse Handler::serveDialog(std::string_view region) const {
  // Only these two regions are ever answered, whatever keys the map holds.
  if (region != "zh" && region != "intl") return HttpResponse::text(404, kNotFound);
  std::string html;
  {
    std::shared_lock lock(mu);
    auto found = rechargeDialogs.find(region);
    // The page is copied so the lock is not held while the answer is built.
    if (found != rechargeDialogs.end()) html = found->second;
  }
  // A region with no page set yet, or an empty one, answers 404.
  if (html.empty()) return HttpResponse::text(404, kNotFound);
  HttpResponse response{.status = 200, .headers = {}, .body = ResponseBody(std::move(html))};
  response.setHeader("Content-Type", "text/html; charset=utf-8");
  response.setHeader("Cache-Control", "no-store");
  response.setHeader("X-Content-Type-Options", "nosniff");
  // The dialog may load nothing from elsewhere: only its inline styles and scripts, data: images,
  // and fonts from this origin or data:.
  response.setHeader("Content-Security-Policy",
                     "default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; "
                     "img-src data:; font-src 'self' data:;");
  return response;
}

}  // namespace vellora::assets
