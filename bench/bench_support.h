/*
 * Timing and catalog helpers for the benchmark programs. A benchmark takes Clock::now() before a
 * step, records millisecondsSince it into a vector of doubles, and reduces that vector with median
 * or percentile once all rounds are done. catalogOf builds the text of a library.json that the
 * benchmarks write to disk and then load through the library.
 */
#pragma once

// Shared by the benchmark programs: timing and a realistic catalog.

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vellora::bench {

using Clock = std::chrono::steady_clock;

inline double millisecondsSince(Clock::time_point start) {
  // A steady clock cannot jump with wall-clock changes, so a timing is never negative; the double
  // duration keeps fractions of a millisecond.
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The value below which `fraction` of the values lie (nearest rank).
inline double percentile(std::vector<double> values, double fraction) {
  // The vector is taken by value, so sorting reorders only this copy, and a caller can ask several
  // percentiles of the same timings.
  std::ranges::sort(values);
  // Nearest rank rounds half up. With 7 values and fraction 0.5, rank = 0.5*6 + 0.5 = 3.5,
  // truncated to 3, the middle value. With 200 values and fraction 0.99, rank = 0.99*199 + 0.5 =
  // 197.51, so index 197.
  std::size_t rank = static_cast<std::size_t>(fraction * double(values.size() - 1) + 0.5);
  return values[rank];
}

inline double median(std::vector<double> values) { return percentile(std::move(values), 0.5); }

// The text of a library.json with `works` works shaped like a real library: long paths, some
// bookmarks, a reading position, a series.
inline std::string catalogOf(int works) {
  // ordered_json keeps keys in insertion order, so the dumped text lists fields as written here.
  nlohmann::ordered_json books = nlohmann::ordered_json::array();
  for (int i = 0; i < works; ++i) {
    // Adding i to a 12-digit number keeps the last group at 12 digits, so every id has the same
    // length while each stays distinct.
    std::string id = "0f0e8c2a-1b2c-4d5e-8f90-" + std::to_string(100000000000LL + i);
    // Fields vary with i: titles cycle through volumes 1 to 40, every third work (i % 3 == 0) has
    // no series, every seventh is a favorite, and page and progress cycle.
    nlohmann::ordered_json book = {
        {"id", id},
        {"title", "三体 第" + std::to_string(i % 40 + 1) + "卷 The Three-Body Problem"},
        {"author", "本地导入"},
        {"format", "PDF"},
        {"category", "书籍"},
        {"seriesId", i % 3 ? nlohmann::ordered_json("series-0f0e8c2a-1b2c-4d5e-8f90-1234567890ab")
                           : nlohmann::ordered_json(nullptr)},
        {"total", 320},
        {"page", i % 320 + 1},
        {"progress", i % 101},
        {"favorite", i % 7 == 0},
        {"bookmarks", {3, 17, 120}},
        {"bookmarkNames", {{"17", "第二章 开始"}}},
        {"addedAt", "2026-03-01T08:05:09.042Z"},
        {"lastRead", "2026-03-02T21:15:00.500Z"},
        {"size", 18'500'000 + i},
        {"source", "books/" + id + "/" + id + ".pdf"},
        {"originPath",
         "/home/reader/Documents/Books/Science Fiction/三体 " + std::to_string(i) + ".pdf"},
        {"coverFile", "books/" + id + "/" + id + "-cover.png"},
        {"coverSource", "first-page"}};
    books.push_back(std::move(book));
  }
  nlohmann::ordered_json catalog = {{"version", 3},
                                    {"books", std::move(books)},
                                    {"categories", {"杂志", "漫画", "书籍"}},
                                    {"series",
                                     {{{"id", "series-0f0e8c2a-1b2c-4d5e-8f90-1234567890ab"},
                                       {"category", "书籍"},
                                       {"name", "三体"}}}},
                                    {"settings", {{"theme", "paper"}, {"fontSize", 19}}},
                                    {"initialized", true}};
  // Dumping with an indent of 2 gives multi-line text, larger than a compact dump.
  return catalog.dump(2);
}

}  // namespace vellora::bench
