/*
 * Formats a system clock time as a UTC stamp with millisecond precision, and stamps the current
 * time the same way.
 */
#include "common/time_stamp.h"

#include <cstdio>

namespace vellora {

std::string formatTimestamp(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  auto milliseconds = floor<std::chrono::milliseconds>(time);
  // Flooring rather than casting keeps times before the epoch on the right day with a non-negative
  // time of day, and it cuts the fraction instead of rounding it.
  auto day = floor<days>(milliseconds);
  year_month_day date{day};
  hh_mm_ss clock{milliseconds - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02ld:%02ld:%02ld.%03ldZ", int(date.year()),
                unsigned(date.month()), unsigned(date.day()), long(clock.hours().count()),
                long(clock.minutes().count()), long(clock.seconds().count()),
                long(clock.subseconds().count()));
  return text;
}

std::string nowTimestamp() { return formatTimestamp(std::chrono::system_clock::now()); }

}  // namespace vellora
