/*
 * Exercises the shared utilities: atomic file replacement, size-limited reads, random UUIDs, UTC
 * timestamps, UTF-16 measuring and cutting, Unicode cleanup, JSON parsing, writing and typed
 * decoding, and strict base64. Each test builds its own input, mostly inside a fresh TempDir, and
 * checks exact output or exact error text. temporaryFiles backs the atomic-write checks that no
 * scratch file is left over. Sample and its decode overload give json::decodeAs a nested,
 * recursive type to map onto.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "common/atomic_write.h"
#include "common/base64.h"
#include "common/files.h"
#include "common/json.h"
#include "common/random.h"
#include "common/text.h"
#include "common/time_stamp.h"
#include "test_support.h"

namespace vellora {
namespace {

using ::testing::HasSubstr;
using testing::permissionBits;
using testing::readText;
using ::testing::StartsWith;
using testing::TempDir;
using testing::writeText;

// Counts only the direct entries of the folder whose extension is ".tmp", without descending into
// subfolders, so it can show that WriteAtomic left no scratch file beside the target.
std::size_t temporaryFiles(const std::string& folder) {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".tmp") ++count;
  }
  return count;
}

TEST(WriteAtomicTest, CreatesAndReplacesWithTheGivenPermissions) {
  TempDir dir;
  std::string target = dir / "state.json";
  ASSERT_TRUE(WriteAtomic(target, "first"));
  EXPECT_EQ(readText(target), "first");
  // With no mode given, the new file gets 0644.
  EXPECT_EQ(permissionBits(target), 0644u);

  std::string secret = dir / "secret.json";
  ASSERT_TRUE(WriteAtomic(secret, "x", 0600));
  EXPECT_EQ(permissionBits(secret), 0600u);

  // The second content is longer than the first, so a result equal to it also shows the old bytes
  // are not left past its end.
  ASSERT_TRUE(WriteAtomic(target, "second, longer than the first"));
  EXPECT_EQ(readText(target), "second, longer than the first");
  EXPECT_EQ(temporaryFiles(dir.path()), 0u);
}

TEST(WriteAtomicTest, FailedRenameLeavesTheOldTargetAndNoTemporaryFile) {
  TempDir dir;
  // A non-empty folder cannot be replaced by a file: the rename is what fails.
  std::string target = dir / "occupied";
  // writeText creates "occupied" as a folder holding "keep", so the later rename onto that path
  // must fail.
  writeText(target + "/keep", "old");
  auto written = WriteAtomic(target, "new");
  ASSERT_FALSE(written);
  // The message names the failing step, here the rename, rather than the earlier write.
  EXPECT_THAT(written.error().message, StartsWith("rename "));
  EXPECT_EQ(readText(target + "/keep"), "old");
  EXPECT_EQ(temporaryFiles(dir.path()), 0u);
}

TEST(WriteAtomicTest, MissingFolderIsReportedWithThePlatformText) {
  TempDir dir;
  auto written = WriteAtomic(dir / "missing/state.json", "x");
  ASSERT_FALSE(written);
  // The error message carries the system's own description of the failure.
  EXPECT_THAT(written.error().message, HasSubstr("No such file or directory"));
}

TEST(WriteAtomicTest, KillMidWriteLeavesOldOrNewContent) {
  TempDir dir;
  std::string target = dir / "catalog.json";
  // Large enough that a kill often lands inside a write.
  const std::string versionA(4 << 20, 'a');
  const std::string versionB(3 << 20, 'b');
  ASSERT_TRUE(WriteAtomic(target, versionA));
  // Odd iterations write versionA and even ones versionB, so consecutive writes always change the
  // content; the second lambda checks the file after each kill.
  testing::killRepeatedly(
      25, [&](long i) { (void)WriteAtomic(target, i % 2 ? versionA : versionB); },
      [&] {
        std::string content = readText(target);
        ASSERT_TRUE(content == versionA || content == versionB)
            << "torn file of " << content.size();
      });
}

TEST(ReadFileTest, ALimitRefusesLargerFilesUnread) {
  TempDir dir;
  std::string file = dir / "ten";
  writeText(file, "0123456789");
  EXPECT_EQ(readFile(file).value_or("?"), "0123456789");
  // A limit equal to the file size (10 bytes) is accepted; only a larger file is refused.
  EXPECT_EQ(readFile(file, 10).value_or("?"), "0123456789");
  auto refused = readFile(file, 9);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().message, HasSubstr("larger than 9 bytes"));
  // A file whose size is not known beforehand (as the kernel's own) is stopped while reading.
  auto endless = readFile("/proc/self/maps", 16);
  ASSERT_FALSE(endless);
  EXPECT_THAT(endless.error().message, HasSubstr("larger than 16 bytes"));
}

TEST(UuidTest, VersionFourInCanonicalForm) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string id = newUuid();
    // Version 4 shows as the digit 4 opening the third group, and the variant as 8, 9, a or b
    // opening the fourth.
    ASSERT_THAT(id, ::testing::MatchesRegex(
                        "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
    seen.insert(id);
  }
  // All 200 ids must be distinct for the set to reach 200.
  EXPECT_EQ(seen.size(), 200u);
}

TEST(TimestampTest, UtcWithThreeTruncatedFractionDigits) {
  using namespace std::chrono;
  sys_days day = 2026y / March / 1;
  // The 999 microseconds would round 42 ms up to 043; the expected 042 shows the fraction is
  // truncated.
  auto time = day + 8h + 5min + 9s + 42ms + 999us;
  EXPECT_EQ(formatTimestamp(time_point_cast<system_clock::duration>(time)),
            "2026-03-01T08:05:09.042Z");
  EXPECT_EQ(
      formatTimestamp(time_point_cast<system_clock::duration>(sys_days(1999y / December / 31))),
      "1999-12-31T00:00:00.000Z");
}

TEST(TextTest, Utf16LengthsAndCuts) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::size_t length;
    std::string cut;
  };
  // limit is in UTF-16 units, length is the full UTF-16 length, and cut is what utf16Slice keeps.
  const Case cases[] = {
      {"abc", 3, 3, "abc"},
      {"三体", 1, 2, "三"},
      {"a😀b", 4, 4, "a😀b"},      // outside the BMP: two units
      {"a😀b", 2, 4, "a\uFFFD"},  // the cut splits the surrogate pair
      {"a😀b", 3, 4, "a😀"},
      {"ab\xFF", 3, 3, "ab\xFF"},    // within the limit: returned unchanged
      {"\xFFxyz", 2, 4, "\uFFFDx"},  // cut: ill-formed bytes decode as U+FFFD
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(utf16Length(c.text), c.length);
    EXPECT_EQ(utf16Slice(c.text, c.limit), c.cut);
  }
}

TEST(TextTest, UnicodeCleaning) {
  // Ideographic space, no-break space, tabs and newlines all count as space to trim.
  EXPECT_EQ(trimSpace("\u3000 \t漫画\u00A0\n"), "漫画");
  EXPECT_EQ(trimSpace(" \u2003 "), "");
  // NFKC folds full-width letters, digits and the ideographic space to their ASCII forms.
  EXPECT_EQ(nfkc("ＡＢＣ　１２"), "ABC 12");
  EXPECT_EQ(toLower("ÀBC Ωmega"), "àbc ωmega");
  // A lead byte followed by "(" and a lone 0xFF each become one U+FFFD, and the "(" is kept.
  EXPECT_EQ(toValidUtf8("ok\xC3(\xFF"), "ok\uFFFD(\uFFFD");
  EXPECT_EQ(codePointCount("a中😀"), 3u);
}

TEST(JsonTest, ParseErrorsAreReadableAndBadUtf8IsReplaced) {
  auto broken = json::parse("{\"a\": x}");
  ASSERT_FALSE(broken);
  // The column is 1-based: counting the braces, quotes and the space after the colon, the bad
  // token x sits at column 7.
  EXPECT_THAT(broken.error().message, StartsWith("parse error at line 1, column 7"));

  auto lenient = json::parse(
      "{\"name\": \"a\xFF"
      "b\"}");
  ASSERT_TRUE(lenient);
  // Parsing does not fail on the invalid byte; it is replaced by U+FFFD inside the string.
  EXPECT_EQ((*lenient)["name"], "a\uFFFDb");
}

TEST(JsonTest, WriterKeepsKeyOrderAndIndentsLikeTheCatalog) {
  json::Writer compact;
  compact.beginObject();
  compact.field("path", "x\xFE\"\\\n\x01");
  compact.field("size", 19.0);
  compact.field("scale", 1.5);
  compact.field("none", std::optional<std::string>());
  compact.field("list", std::vector<std::int64_t>{});
  compact.field("any", *json::parse(R"({"b": [1, 2.0, "<"], "a": {}})"));
  compact.endObject();
  EXPECT_EQ(compact.take(), R"({"path":"x)"
                            "\uFFFD"
                            R"(\"\\\n\u0001","size":19,"scale":1.5,"none":null,"list":[],)"
                            R"("any":{"a":{},"b":[1,2,"<"]}})");

  // The argument is the indent width; nested levels add two spaces each, and an empty array stays
  // "[]" on one line.
  json::Writer indented(2);
  indented.beginObject();
  indented.field("books", std::vector<std::string>{"a", "b"});
  indented.field("series", std::vector<std::string>{});
  indented.key("settings");
  indented.beginObject();
  indented.field("fontSize", 19.5);
  indented.endObject();
  indented.endObject();
  EXPECT_EQ(indented.take(),
            "{\n  \"books\": [\n    \"a\",\n    \"b\"\n  ],\n  \"series\": [],\n"
            "  \"settings\": {\n    \"fontSize\": 19.5\n  }\n}");
}

TEST(Base64Test, StrictPaddedAlphabetWithLineBreaksSkipped) {
  struct Case {
    std::string text;
    std::optional<std::string> bytes;
  };
  // A line break (CRLF) inside the text is skipped, but a space or a character outside the
  // standard alphabet makes the whole decode fail.
  const Case cases[] = {
      {"aGVsbG8=", "hello"},
      {"aGVs\r\nbG8=", "hello"},
      {"aGk=", "hi"},
      {"aA==", "h"},
      {"", ""},
      {std::string("AAEC/w==", 8), std::string("\0\1\2\xFF", 4)},
      {"aGVsbG8", std::nullopt},   // missing padding
      {"aG=sbG8=", std::nullopt},  // padding inside
      {"aGVs bG8=", std::nullopt},
      {"aGVs-G8=", std::nullopt},  // URL alphabet
      {"a===", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decodeBase64(c.text), c.bytes) << c.text;
  }
}

TEST(Base64Test, EncodesPaddedOnOneLineAndDecodesBack) {
  EXPECT_EQ(encodeBase64(""), "");
  EXPECT_EQ(encodeBase64("h"), "aA==");
  EXPECT_EQ(encodeBase64("hello"), "aGVsbG8=");
  std::string bytes;
  // Casting 0..299 to char covers every byte value, some more than once, across 100 full 3-byte
  // groups.
  for (int i = 0; i < 300; ++i) bytes += static_cast<char>(i);
  std::string text = encodeBase64(bytes);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(decodeBase64(text), bytes);
}

struct Sample {
  std::string name;
  std::int64_t count = 7;
  std::optional<std::string> parent;
  std::vector<Sample> children;
};

// Returns before reading any field when the value is not an object; the children field reaches
// this overload again for each element, which gives the nested error paths tested below.
void decode(json::Decoder& decoder, const json::Value& value, Sample& sample) {
  if (!decoder.object(value)) return;
  decoder.field(value, "name", sample.name);
  decoder.field(value, "count", sample.count);
  decoder.field(value, "parent", sample.parent);
  decoder.field(value, "children", sample.children);
}

TEST(JsonTest, DecoderKeepsDefaultsAndNamesTheFirstBadField) {
  auto sample = json::decodeAs<Sample>(*json::parse(
      R"({"name": "root", "count": null, "unknown": 1, "children": [{"parent": "root"}]})"));
  ASSERT_TRUE(sample);
  // A null count leaves the default 7 in place, and the unknown key is ignored rather than
  // rejected.
  EXPECT_EQ(sample->count, 7);
  EXPECT_FALSE(sample->parent);
  ASSERT_EQ(sample->children.size(), 1u);
  EXPECT_EQ(sample->children[0].parent, "root");

  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {R"([1])", "expected an object, found an array"},
      {R"({"count": "3"})", "count: expected an integer, found text"},
      {R"({"count": 1.5})", "count: expected an integer, found a fractional number"},
      {R"({"count": 9223372036854775808})", "count: integer out of range"},
      {R"({"children": [{}, null]})", "children[1]: expected an object, found null"},
      {R"({"children": [{"name": false}]})", "children[0].name: expected text, found a boolean"},
  };
  for (const Case& c : cases) {
    auto decoded = json::decodeAs<Sample>(*json::parse(c.text));
    ASSERT_FALSE(decoded) << c.text;
    EXPECT_EQ(decoded.error().message, c.error);
  }
}

}  // namespace
}  // namespace vellora
