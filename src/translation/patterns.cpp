/*
 * Builds the compiled patterns once, on first call, and tests text against them by partial match.
 */
#include "translation/patterns.h"

namespace vellora::translation {

const Patterns& patterns() {
  static const Patterns compiled;
  return compiled;
}

bool matches(const RE2& pattern, std::string_view text) { return RE2::PartialMatch(text, pattern); }

}  // namespace vellora::translation
