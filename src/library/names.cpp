/*
 * Applies the library's naming rules: it checks ids and extensions against fixed lists and the
 * shared compiled patterns, cleans and validates series names, guesses a work's series name or top
 * category from its title, format, id or origin folder, and orders names with an ICU collator. The
 * pattern set is compiled on the first call to patterns() and then shared by every caller; apart
 * from it, the free functions keep no state.
 */
#include "library/names.h"

#include <algorithm>

#include "common/files.h"
#include "common/text.h"

namespace vellora::library {
namespace {

constexpr std::array<std::string_view, 5> kDocumentExtensions = {".pdf", ".epub", ".cbz", ".txt",
                                                                 ".md"};
constexpr std::array<std::string_view, 6> kImageExtensions = {".jpg",  ".jpeg", ".png",
                                                              ".webp", ".gif",  ".avif"};
constexpr std::array<std::string_view, 4> kReservedSeriesNames = {"未分系列", "全部系列",
                                                                  "未分类作品", "全部子分类"};
constexpr std::array<std::string_view, 6> kGenericMagazineNames = {
    "", "期刊", "杂志", "旅行特辑", "本地导入", "本地图片集"};

// Linear search by equality, which serves every fixed array here.
bool contains(const auto& set, std::string_view value) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

std::string removeAll(std::string text, const RE2& pattern) {
  RE2::GlobalReplace(&text, pattern, "");
  return text;
}

// Steps 1 to 3 of cleaning a series name.
std::string cleanName(std::string_view name) {
  // NFKC runs first so that compatibility forms fold before trimming; the collapse then turns any
  // run of white space into one plain space.
  std::string cleaned = trimSpace(nfkc(name));
  RE2::GlobalReplace(&cleaned, patterns().whiteSpaceRun, " ");
  return cleaned;
}

}  // namespace

const Patterns& patterns() {
  // Function-local static: compiled on first use, with initialisation made thread-safe by the
  // language.
  static const Patterns compiled;
  return compiled;
}

bool isTopCategory(std::string_view category) { return contains(kTopCategories, category); }
bool isDocumentExtension(std::string_view extension) {
  return contains(kDocumentExtensions, extension);
}
bool isImageExtension(std::string_view extension) { return contains(kImageExtensions, extension); }
bool isReservedSeriesName(std::string_view name) { return contains(kReservedSeriesNames, name); }

bool isBookId(std::string_view id) {
  // FullMatch must cover the whole id, so an empty id fails because the pattern needs at least one
  // character.
  return RE2::FullMatch(re2::StringPiece(id.data(), id.size()), patterns().bookId);
}

Result<std::string> validateSeriesName(std::string_view name) {
  std::string cleaned = cleanName(name);
  // The checks run on the cleaned text, so padding cannot get a reserved name past them. The
  // length counts UTF-16 units, so a character outside the BMP counts twice.
  if (cleaned.empty() || utf16Length(cleaned) > kSeriesNameLimit || isReservedSeriesName(cleaned)) {
    return fail(std::string(kInvalidSeriesName));
  }
  return cleaned;
}

std::string normalizedName(std::string_view name) { return toLower(cleanName(name)); }

std::string seriesNameFromTitle(std::string_view title) {
  const Patterns& p = patterns();
  std::string name(title);
  // Order matters. With "Foo Vol.3 extra.pdf", ".pdf" goes first, then volumeMarker removes
  // everything from " Vol.3" to the end, leaving "Foo". "Foo 12" loses " 12" through
  // trailingNumber.
  for (const RE2* pattern :
       {&p.documentExtension, &p.volumeMarker, &p.trailingNumber, &p.trailingSeparators}) {
    name = removeAll(std::move(name), *pattern);
  }
  // This can return "" when the whole title was markers.
  return utf16Slice(trimSpace(name), kSeriesNameLimit);
}

std::string inferCategory(const StoredBook& book) {
  // The issue id prefix wins over the format, and the format wins over the title pattern.
  if (book.id.starts_with("issue-")) return std::string(kMagazines);
  if (book.format == "CBZ") return std::string(kComics);
  if (RE2::PartialMatch(book.title, patterns().magazineTitle)) return std::string(kMagazines);
  return std::string(kBooks);
}

std::string catalogSeries(std::string_view magazine, std::string_view title) {
  // A specific magazine name is kept as given, without cleaning.
  if (!contains(kGenericMagazineNames, magazine)) return std::string(magazine);
  std::string latin;
  if (RE2::PartialMatch(re2::StringPiece(title.data(), title.size()), patterns().latinName,
                        &latin)) {
    // A leading year or number ("2024年5月刊") names no magazine.
    std::string trimmed = trimSpace(latin);
    // Example: "Wired 2024" captures "Wired", because a later word must start with a letter.
    if (!trimmed.empty() && !RE2::FullMatch(trimmed, patterns().digitsOnly)) return trimmed;
  }
  if (std::string fromTitle = seriesNameFromTitle(title); !fromTitle.empty()) return fromTitle;
  // A fixed fallback, so the result is never empty.
  return "其他期刊";
}

std::string automaticSeriesName(const StoredBook& book, std::string_view given,
                                std::string_view unnamedFolder) {
  // Only magazines and comics get an automatic name; every other category returns `given`
  // unchanged, even when it is empty.
  if (book.category != kMagazines && book.category != kComics) return std::string(given);
  std::string name(given);
  if (name.empty()) name = seriesNameFromTitle(book.title);
  // Example: title "01.cbz" becomes "01", which is digits only, so the name falls back to the
  // origin folder's base name.
  if (name.empty() || RE2::FullMatch(name, patterns().digitsOnly)) {
    const std::string& origin = book.originPath.empty() ? book.source : book.originPath;
    std::string folder = dirOf(origin);
    name = folder == unnamedFolder ? "" : utf16Slice(baseOf(folder), kSeriesNameLimit);
  }
  return name;
}

Result<Collator> Collator::Create() {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale("zh"), status));
  if (U_FAILURE(status)) return fail(std::string("collator: ") + u_errorName(status));
  collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
  if (U_FAILURE(status)) return fail(std::string("collator: ") + u_errorName(status));
  return Collator(std::move(collator));
}

int Collator::compare(std::string_view a, std::string_view b) const {
  UErrorCode status = U_ZERO_ERROR;
  UCollationResult result =
      collator_->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                             icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
  // On an ICU error, byte-wise order is used instead of failing the comparison.
  if (U_FAILURE(status)) return a.compare(b);
  return static_cast<int>(result);
}

}  // namespace vellora::library
