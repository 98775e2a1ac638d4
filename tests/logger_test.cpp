/*
 * Drives the error logger only through the file it writes: each Write appends one JSON line to
 * app-errors.log in the folder given at construction. The tests read that file back to check key
 * order, length limits, escaping, rotation, silent failure and whole lines under concurrent
 * writers. The helpers split the file into lines and parse the single record most tests expect.
 * The last test pins the local-time text by switching TZ, and restores it afterwards.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

#include "common/json.h"
#include "logger/error_logger.h"
#include "test_support.h"

namespace vellora::logger {
namespace {

using ::testing::ElementsAre;
using testing::readText;
using testing::TempDir;
using testing::writeText;

std::vector<std::string> lines(const std::string& path) {
  std::vector<std::string> out;
  std::istringstream in(readText(path));
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

json::Value onlyRecord(const std::string& path) {
  auto written = lines(path);
  // A helper that returns a value cannot use ASSERT, so on an empty file at(0) throws instead and
  // the test still fails.
  EXPECT_EQ(written.size(), 1u);
  return json::Value::parse(written.at(0));
}

std::vector<std::string> keysOf(const json::Value& record) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : record.items()) keys.push_back(key);
  return keys;
}

class ErrorLoggerTest : public ::testing::Test {
 protected:
  TempDir dir;
  ErrorLogger log{dir / "logs"};
  std::string file = dir / "logs/app-errors.log";
};

TEST_F(ErrorLoggerTest, MinimalRecordHasThreeKeysInByteOrderAndAPrivateFile) {
  log.Write("startup-library-init", "书库记录无法读取");
  std::string line = readText(file);
  // Keys are in byte order and the Chinese text stays raw UTF-8; ts comes last, so the line ends
  // with its quote, brace and line feed.
  EXPECT_THAT(line, ::testing::StartsWith(
                        R"({"message":"书库记录无法读取","source":"startup-library-init","ts":")"));
  EXPECT_THAT(line, ::testing::EndsWith("\"}\n"));
  EXPECT_THAT(keysOf(onlyRecord(file)), ElementsAre("message", "source", "ts"));
  EXPECT_EQ(testing::permissionBits(file), 0600u);
}

TEST_F(ErrorLoggerTest, AllKeysInByteOrder) {
  log.Write("window-error", "boom",
            Detail{.Name = "TypeError",
                   .Stack = "at x",
                   .ComponentStack = "in App",
                   .Meta = {{"zeta", 1}, {"alpha", "a"}}});
  json::Value record = onlyRecord(file);
  EXPECT_THAT(keysOf(record),
              ElementsAre("componentStack", "message", "meta", "name", "source", "stack", "ts"));
  EXPECT_THAT(readText(file), ::testing::HasSubstr(R"("meta":{"alpha":"a","zeta":1})"));
}

TEST_F(ErrorLoggerTest, ValuesAreCutInCodePointsWithAnEllipsis) {
  struct Case {
    std::string message;
    std::string source;
    std::string name;
    std::string expectedMessage;
    std::string expectedSource;
    std::string expectedName;
  };
  std::string chinese65;
  for (int i = 0; i < 65; ++i) chinese65 += "错";
  std::string chinese64 = chinese65.substr(0, 64 * 3);
  // The first case sits exactly at each limit and passes unchanged; the second is one over each
  // limit (message 1024, source 64, name 128 code points) and is cut, then gets an ellipsis. The
  // Chinese source, three bytes per character, shows that the cut counts code points: 192 bytes
  // are kept.
  const Case cases[] = {
      {std::string(1024, 'm'), "s", "", std::string(1024, 'm'), "s", ""},
      {std::string(1025, 'm'), chinese65, std::string(129, 'n'), std::string(1024, 'm') + "…",
       chinese64 + "…", std::string(128, 'n') + "…"},
  };
  for (const Case& c : cases) {
    // Removed each round so onlyRecord sees just this case's line.
    std::filesystem::remove(file);
    log.Write(c.source, c.message, Detail{.Name = c.name});
    json::Value record = onlyRecord(file);
    EXPECT_EQ(record["message"], c.expectedMessage);
    EXPECT_EQ(record["source"], c.expectedSource);
    EXPECT_EQ(record.value("name", ""), c.expectedName);
  }

  std::filesystem::remove(file);
  // A 4097-character stack is cut but a 4096-character component stack is kept whole; an empty
  // message is still written.
  log.Write("s", "",
            Detail{.Stack = std::string(4097, 's'), .ComponentStack = std::string(4096, 'c')});
  json::Value record = onlyRecord(file);
  EXPECT_EQ(record["stack"], std::string(4096, 's') + "…");
  EXPECT_EQ(record["componentStack"], std::string(4096, 'c'));
  EXPECT_EQ(record["message"], "");
}

TEST_F(ErrorLoggerTest, EscapesMarkupAndLineSeparatorsAndRepairsBadUtf8) {
  log.Write("renderer", "a & b > c\u2028d\u2029e…", Detail{.Stack = "<script>\xFF"});
  std::string line = readText(file);
  EXPECT_THAT(line, ::testing::HasSubstr(R"("message":"a \u0026 b \u003e c\u2028d\u2029e…")"));
  EXPECT_THAT(line, ::testing::HasSubstr(R"("stack":"\u003cscript\u003e)"
                                         "\uFFFD\""));
}

TEST_F(ErrorLoggerTest, RotationKeepsTwoOlderFiles) {
  // A file already at kRotateSize is rotated before the write: .2 is dropped, .1 moves to .2 and
  // the full file moves to .1.
  writeText(file, std::string(ErrorLogger::kRotateSize, 'x'));
  writeText(file + ".1", "older");
  writeText(file + ".2", "oldest");
  log.Write("s", "fresh");
  EXPECT_EQ(readText(file + ".2"), "older");
  EXPECT_EQ(readText(file + ".1").size(), ErrorLogger::kRotateSize);
  EXPECT_EQ(onlyRecord(file)["message"], "fresh");

  // Just under the limit nothing moves: the file may pass 2 MiB by one record.
  writeText(file, std::string(ErrorLogger::kRotateSize - 1, 'y'));
  // The size is checked before writing, not after.
  log.Write("s", "appended");
  EXPECT_EQ(readText(file + ".2"), "older");
  EXPECT_GT(std::filesystem::file_size(file), ErrorLogger::kRotateSize);
}

TEST(ErrorLoggerFailureTest, UncreatableDirectoryIsSilent) {
  TempDir dir;
  writeText(dir / "blocker", "a file where the log folder should be");
  ErrorLogger log(dir / "blocker/logs");
  // Write reports nothing and throws nothing; the record is simply lost.
  log.Write("s", "lost");
  EXPECT_FALSE(log.EnsureDir());
  EXPECT_FALSE(std::filesystem::exists(dir / "blocker/logs"));
}

TEST_F(ErrorLoggerTest, ConcurrentWritersNeverInterleave) {
  constexpr int kThreads = 8;
  constexpr int kRecords = 150;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < kRecords; ++i) {
        // Each thread writes its own letter 3000 times, so mixed writes would show as an
        // unparsable line or a wrong letter.
        log.Write("thread-" + std::to_string(t), std::string(3000, char('a' + t)));
      }
    });
  }
  for (auto& writer : writers) writer.join();
  auto written = lines(file);
  ASSERT_EQ(written.size(), std::size_t(kThreads * kRecords));
  for (const auto& line : written) {
    json::Value record = json::Value::parse(line);
    std::string source = record["source"];
    // substr(7) skips "thread-": "thread-3" gives 3, hence the letter d.
    char expected = char('a' + std::stoi(source.substr(7)));
    ASSERT_EQ(record["message"], std::string(1024, expected) + "…");
  }
}

TEST(LocalTimeTest, Rfc3339WithTrimmedFractionAndOffset) {
  using namespace std::chrono;
  // duration_cast truncates to the clock's tick, so the one-nanosecond case needs a system_clock
  // with nanosecond resolution.
  auto at = [](long long nanos) {
    return system_clock::time_point(duration_cast<system_clock::duration>(nanoseconds(nanos)));
  };
  const long long base = 1772352309LL * 1'000'000'000;  // 2026-03-01T08:05:09Z
  struct Case {
    const char* zone;
    long long nanos;
    const char* text;
  };
  // Trailing zeros of the fraction are dropped (120 ms gives .12) and a zero fraction is left out;
  // UTC is written Z, other zones as a signed hours:minutes offset, half hours included.
  const Case cases[] = {
      {"UTC", base, "2026-03-01T08:05:09Z"},
      {"UTC", base + 120'000'000, "2026-03-01T08:05:09.12Z"},
      {"UTC", base + 1, "2026-03-01T08:05:09.000000001Z"},
      {"Asia/Shanghai", base + 500'000'000, "2026-03-01T16:05:09.5+08:00"},
      {"America/St_Johns", base, "2026-03-01T04:35:09-03:30"},
  };
  const char* saved = std::getenv("TZ");
  // Copied because setenv may invalidate the pointer getenv returned.
  std::string previous = saved ? saved : "";
  for (const Case& c : cases) {
    setenv("TZ", c.zone, 1);
    // tzset makes the C library reread TZ before the conversion.
    tzset();
    EXPECT_EQ(localTimeRfc3339(at(c.nanos)), c.text) << c.zone;
  }
  if (saved) {
    setenv("TZ", previous.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
}  // namespace vellora::logger
