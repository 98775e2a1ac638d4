/*
 * Exercises reader preferences through a Library opened on a temporary bookshelf, whose catalog,
 * written before each test, holds two works, a and b. Choices are set and read by work id and
 * stored in reader-preferences.json beside the catalog, which must stay byte-identical; they are
 * then read back after a reopen. The tests also cover refused values and ids, entries dropped when
 * a work leaves, and a damaged file. That file is moved aside under a new name while the library
 * still opens.
 */
#include "library/reader_preferences.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "library/library.h"
#include "test_support.h"

namespace vellora::library {
namespace {

namespace fs = std::filesystem;
using ::testing::MatchesRegex;
using testing::readText;
using testing::TempDir;
using testing::writeText;

class ReaderPreferencesTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string root = dir / "bookshelf";
  std::string catalogPath = root + "/library.json";
  std::string file = root + "/reader-preferences.json";

  // The catalog is rewritten before every test, so each starts from the same two works.
  void SetUp() override {
    json::Value work = {{"id", "a"}, {"title", "A"}, {"format", "CBZ"}, {"category", "漫画"}};
    json::Value catalog = {{"version", 3},
                           {"books", {work, {{"id", "b"}, {"title", "B"}, {"format", "PDF"}}}},
                           {"categories", {"杂志", "漫画", "书籍"}}};
    writeText(catalogPath, catalog.dump(2));
  }

  std::unique_ptr<Library> open() {
    auto created = Library::New(root, testing::kBookPrefix);
    EXPECT_TRUE(created) << created.error().message;
    auto snapshot = (*created)->Initialize("");
    EXPECT_TRUE(snapshot) << snapshot.error().message;
    return std::move(*created);
  }

  // Both wrappers fall back to default preferences on error, so a failed call is reported by the
  // expectation and the test goes on.
  ReaderPreferences set(Library& library, std::string_view id, const json::Value& changes) {
    auto result = library.SetReaderPreferences(id, changes);
    EXPECT_TRUE(result) << result.error().message;
    return result.value_or(ReaderPreferences{});
  }

  ReaderPreferences of(Library& library, std::string_view id) {
    auto result = library.ReaderPreferencesOf(id);
    EXPECT_TRUE(result) << result.error().message;
    return result.value_or(ReaderPreferences{});
  }

  // Matches only set-aside copies: the live file has no dot after .json.
  std::vector<std::string> asideCopies() {
    std::vector<std::string> copies;
    for (const auto& entry : fs::directory_iterator(root)) {
      std::string name = entry.path().filename().string();
      if (name.starts_with("reader-preferences.json.")) copies.push_back(entry.path().string());
    }
    return copies;
  }
};

const ReaderPreferences kManga{.direction = "rtl", .offset = "cover", .strip = true};

TEST_F(ReaderPreferencesTest, ChoicesSurviveARestartBesideAnUntouchedCatalog) {
  auto library = open();
  std::string catalog = readText(catalogPath);
  EXPECT_EQ(of(*library, "a"), ReaderPreferences{});
  EXPECT_FALSE(fs::exists(file));  // nothing chosen, nothing written

  // Changes merge onto the stored values: setting only direction leaves the defaults, offset none
  // and strip false.
  EXPECT_EQ(set(*library, "a", {{"direction", "rtl"}}),
            (ReaderPreferences{.direction = "rtl", .offset = "none", .strip = false}));
  EXPECT_EQ(set(*library, "a", {{"offset", "cover"}, {"strip", true}}), kManga);
  EXPECT_EQ(readText(catalogPath), catalog);
  EXPECT_EQ(readText(file), R"({
  "version": 1,
  "works": {
    "a": {
      "direction": "rtl",
      "offset": "cover",
      "strip": true
    }
  }
})");
  EXPECT_EQ(testing::permissionBits(file), 0644u);

  // Dropping the first library before reopening makes the choices come from disk, not memory.
  library.reset();
  auto reopened = open();
  EXPECT_EQ(of(*reopened, "a"), kManga);
  EXPECT_EQ(of(*reopened, "b"), ReaderPreferences{});
  EXPECT_EQ(readText(catalogPath), catalog);
}

TEST_F(ReaderPreferencesTest, OnlyValidValuesChangeAndDefaultsLeaveNoEntry) {
  auto library = open();
  set(*library, "a", {{"direction", "rtl"}});
  // Unknown values, wrong types, unknown keys and an empty object change nothing and are not
  // errors; the current preferences are still returned.
  const json::Value ignored[] = {
      {{"direction", "ttb"}}, {{"direction", nullptr}}, {{"offset", "two"}},   {{"strip", "yes"}},
      {{"offset", 1}},        {{"color", "sepia"}},     json::Value::object(),
  };
  for (const json::Value& changes : ignored) {
    SCOPED_TRACE(changes.dump());
    EXPECT_EQ(set(*library, "a", changes).direction, "rtl");
    EXPECT_EQ(of(*library, "a"), (ReaderPreferences{.direction = "rtl"}));
  }

  set(*library, "a", {{"direction", "ltr"}});
  // Setting direction back to ltr returns the work to defaults, which removes its entry rather
  // than storing default values.
  EXPECT_EQ(json::Value::parse(readText(file))["works"], json::Value::object());
}

TEST_F(ReaderPreferencesTest, UnknownWorksAreRefused) {
  auto library = open();
  // Both reading and writing refuse an id that is not in the catalog, and neither creates the
  // file.
  for (auto result : {library->ReaderPreferencesOf("gone"),
                      library->SetReaderPreferences("gone", {{"direction", "rtl"}})}) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, kBookNotFound);
  }
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(ReaderPreferencesTest, RemovingAWorkDropsItsEntry) {
  auto library = open();
  set(*library, "a", {{"direction", "rtl"}});
  set(*library, "b", {{"strip", true}});
  // Removing a work also rewrites the preferences file without its entry.
  ASSERT_TRUE(library->Remove("a"));
  json::Value works = json::Value::parse(readText(file))["works"];
  EXPECT_FALSE(works.contains("a"));
  EXPECT_TRUE(works.contains("b"));
  EXPECT_FALSE(library->ReaderPreferencesOf("a"));
}

// An entry whose work left the catalog while it could not be dropped goes at the next start.
TEST_F(ReaderPreferencesTest, EntriesOfWorksNoLongerInTheCatalogAreDroppedAtStart) {
  writeText(file,
            R"({"version": 1, "works": {"a": {"direction": "rtl"}, "gone": {"strip": true}}})");
  auto library = open();
  EXPECT_EQ(of(*library, "a").direction, "rtl");
  set(*library, "b", {{"strip", true}});
  // The pruning done at start shows in the file once the next set rewrites it.
  json::Value works = json::Value::parse(readText(file))["works"];
  EXPECT_TRUE(works.contains("a"));
  EXPECT_FALSE(works.contains("gone"));
}

TEST_F(ReaderPreferencesTest, ADamagedFileIsKeptAsideAndNeverOverwritten) {
  struct Case {
    const char* name;
    std::string text;
  };
  // The too-large case pads the text past kMaxReaderPreferencesBytes; every case is a file the
  // library must refuse to load.
  const Case cases[] = {
      {"not JSON", R"({"version": 1, "works": {"a": )"},
      {"not an object", "[]"},
      {"works missing", R"({"version": 1})"},
      {"wrong type", R"({"version": 1, "works": {"a": {"strip": "yes"}}})"},
      {"value it does not know", R"({"version": 1, "works": {"a": {"direction": "ttb"}}})"},
      {"another version", R"({"version": 2, "works": {"a": {"direction": "rtl"}}})"},
      {"too large", R"({"version": 1, "works": {}, "padding": ")" +
                        std::string(kMaxReaderPreferencesBytes, 'x') + "\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Copies from earlier rounds are cleared so each round expects exactly one.
    for (const std::string& copy : asideCopies()) fs::remove(copy);
    writeText(file, c.text);
    auto library = open();  // the library opens all the same
    EXPECT_FALSE(fs::exists(file));
    auto copies = asideCopies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_THAT(copies[0], MatchesRegex(".*/reader-preferences\\.json\\.damaged-[0-9]{13}"));
    EXPECT_TRUE(readText(copies[0]) == c.text);
    // A refused file leaves every work at defaults.
    EXPECT_EQ(of(*library, "a"), ReaderPreferences{});

    set(*library, "a", {{"offset", "cover"}});
    // The next write starts a new file instead of repairing the damaged one, and leaves the
    // set-aside copy as it was.
    EXPECT_EQ(json::Value::parse(readText(file))["works"]["a"]["offset"], "cover");
    EXPECT_EQ(asideCopies(), copies);
    EXPECT_TRUE(readText(copies[0]) == c.text);  // not compared by EXPECT_EQ: one is 16 MiB
  }
}

TEST(ReaderPreferencesRecord, RoundTripsThroughItsJson) {
  // Compact JSON with keys in the order direction, offset, strip.
  EXPECT_EQ(json::encode(kManga), R"({"direction":"rtl","offset":"cover","strip":true})");
  auto decoded = json::decodeAs<ReaderPreferences>(json::Value::parse(json::encode(kManga)));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, kManga);
}

}  // namespace
}  // namespace vellora::library
