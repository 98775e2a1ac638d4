#pragma once

#include <re2/re2.h>

#include <string_view>

namespace vellora::translation {

// The formats the client checks, compiled once for the whole run.
struct Patterns {
  RE2 version{R"(^\d+\.\d+\.\d+$)"};
  RE2 orderId{"^[a-f0-9]{32}$"};
  // Digits, a point and exactly two decimals.
  RE2 tierAmount{R"(^\d+\.\d{2}$)"};
  RE2 requestId{"^[a-zA-Z0-9_-]{8,80}$"};
  RE2 paypalToken{"^[A-Z0-9]{1,36}$"};
  // A Chinese interface locale: "zh", "zh-CN", "ZH-tw", but not "zhx".
  RE2 chineseLocale{R"((?i)^zh\b)"};
};

const Patterns& patterns();

// Whether `pattern` matches somewhere in `text` (the patterns above carry their own anchors).
bool matches(const RE2& pattern, std::string_view text);

}  // namespace vellora::translation
