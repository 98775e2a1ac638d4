#pragma once

#include <re2/re2.h>
#include <unicode/coll.h>

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "common/error.h"
#include "library/records.h"

namespace vellora::library {

inline constexpr std::size_t kSeriesNameLimit = 60;

inline constexpr std::string_view kInvalidSeriesName =
    "请输入 1–60 个字的子分类名称，且不能使用系统保留名称。";
inline constexpr std::string_view kInvalidCategory = "请选择杂志、漫画或书籍。";

// The regular expressions of the library's naming rules, compiled once.
struct Patterns {
  RE2 bookId{R"(^[\w-]+$)"};
  RE2 documentExtension{R"((?i)\.(pdf|epub|cbz|txt|md)$)"};
  RE2 volumeMarker{
      R"((?i)[\s._-]*(?:第\s*[\d一二三四五六七八九十百]+\s*[卷册话期部]|(?:vol(?:ume)?|issue|no)\.?\s*\d+|(?:19|20)?\d{2}年\s*\d{1,2}月(?:刊)?|(?:19|20)\d{2}[-_.]\d{1,2})(?:.*)$)"};
  RE2 trailingNumber{R"([\s._-]+\d{1,3}\s*$)"};
  RE2 trailingSeparators{R"([\s._-]+$)"};
  RE2 digitsOnly{R"(^[\d\s._-]+$)"};
  RE2 whiteSpaceRun{R"(\s+)"};
  RE2 magazineTitle{R"((?i)杂志|期刊|\bmagazine\b|\d{2,4}年\s*\d{1,2}月)"};
  RE2 latinName{R"(^([A-Za-z0-9][A-Za-z0-9&'’.-]*(?: [A-Za-z][A-Za-z&'’.-]*)*))"};
  RE2 issueImage{R"((?i)/images/(.+)$)"};
  RE2 issueFile{R"((?i)/issues/([^/]+)$)"};
  RE2 coverDataUrl{R"(^data:image/(png|jpeg|webp);base64,)"};
};

const Patterns& patterns();

bool isTopCategory(std::string_view category);
bool isDocumentExtension(std::string_view extension);
bool isImageExtension(std::string_view extension);
bool isReservedSeriesName(std::string_view name);
// The book-ID rule, also used for issue and magazine ids.
bool isBookId(std::string_view id);

// The cleaned name (NFKC, trimmed, white space runs collapsed), or kInvalidSeriesName when it is
// empty, longer than 60 UTF-16 code units or reserved.
Result<std::string> validateSeriesName(std::string_view name);
// The comparison key of a series name: cleaned and lower-cased.
std::string normalizedName(std::string_view name);
// A series name guessed from a title: extension, volume or date markers and trailing numbers
// removed.
std::string seriesNameFromTitle(std::string_view title);
std::string inferCategory(const StoredBook& book);
// The series name of a magazine issue; never empty.
std::string catalogSeries(std::string_view magazine, std::string_view title);
// The series name a work joins when it is added, or "" for none. `given` is what the adding step
// brings along (empty for a plain import). A work whose origin lies directly in `unnamedFolder`
// has no containing folder to be named after: what was chosen there was chosen on its own.
std::string automaticSeriesName(const StoredBook& book, std::string_view given,
                                std::string_view unnamedFolder = {});

// Orders names by the Unicode collation algorithm with the Simplified Chinese tailoring (Han
// characters in pinyin order) and numeric ordering ("2" before "10").
class Collator {
 public:
  static Result<Collator> Create();
  // Negative, zero or positive as `a` sorts before, with or after `b`.
  int compare(std::string_view a, std::string_view b) const;
  bool less(std::string_view a, std::string_view b) const { return compare(a, b) < 0; }

 private:
  explicit Collator(std::unique_ptr<icu::Collator> collator) : collator_(std::move(collator)) {}
  std::shared_ptr<const icu::Collator> collator_;
};

}  // namespace vellora::library
