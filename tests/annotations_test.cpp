/*
 * Tests the annotations of a library: records tied to catalog works, saved through Library,
 * checked for validity, kept in reading order, stored in annotations.json beside library.json,
 * recovered when that file is damaged, and exported as Markdown. SetUp writes a fresh two-work
 * catalog into a temporary folder for each test, and open() builds and initializes a Library over
 * it. The helpers save and of wrap SaveAnnotation and Annotations with EXPECT checks and return an
 * empty value on failure, so a failed call is reported and later checks see an empty record or
 * list. The files on disk are read back and parsed directly to check their stored form.
 */
#include "library/annotations.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "library/library.h"
#include "test_support.h"

namespace vellora::library {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;
using testing::readText;
using testing::TempDir;
using testing::writeText;

// Matches a UTC time with milliseconds and a trailing Z, such as 2026-03-01T08:05:09.042Z, the
// form every saved record carries.
const char* const kStamp = "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z";

// The end is the start plus the quote's byte size: start 3 with "quoted \"text\"" (13 bytes) gives
// end 16. The id and times stay empty, so saving assigns them.
Annotation highlight(std::int64_t location, std::int64_t start, std::string quote,
                     std::string color = "yellow") {
  auto end = start + static_cast<std::int64_t>(quote.size());
  return Annotation{.location = location,
                    .quote = std::move(quote),
                    .prefix = "before ",
                    .suffix = " after",
                    .start = start,
                    .end = end,
                    .color = std::move(color)};
}

// Ordering checks compare ids alone, because the times the library assigns differ from run to run.
std::vector<std::string> idsOf(const std::vector<Annotation>& list) {
  std::vector<std::string> ids;
  for (const Annotation& annotation : list) ids.push_back(annotation.id);
  return ids;
}

// The members initialize in declaration order, so dir must stay ahead of root, and root ahead of
// the paths built from it.
class AnnotationsTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string root = dir / "bookshelf";
  std::string catalogPath = root + "/library.json";
  std::string file = root + "/annotations.json";

  // Only the catalog is written, so each test starts with no annotations file at all.
  void SetUp() override {
    json::Value catalog = {
        {"version", 3},
        {"books",
         {{{"id", "a"}, {"title", "海边的小镇"}, {"author", "本地导入"}, {"format", "EPUB"}},
          {{"id", "b"}, {"title", "Harbour Lights"}, {"author", "J. Doe"}, {"format", "PDF"}}}},
        {"categories", {"杂志", "漫画", "书籍"}}};
    writeText(catalogPath, catalog.dump(2));
  }

  // Creation is followed by Initialize before the library is used; the snapshot Initialize returns
  // is checked and then dropped.
  std::unique_ptr<Library> open() {
    auto created = Library::New(root, testing::kBookPrefix);
    EXPECT_TRUE(created) << created.error().message;
    auto snapshot = (*created)->Initialize("");
    EXPECT_TRUE(snapshot) << snapshot.error().message;
    return std::move(*created);
  }

  Annotation save(Library& library, std::string_view id, const Annotation& record) {
    auto saved = library.SaveAnnotation(id, record);
    EXPECT_TRUE(saved) << saved.error().message;
    return saved.value_or(Annotation{});
  }

  std::vector<Annotation> of(Library& library, std::string_view id) {
    auto list = library.Annotations(id);
    EXPECT_TRUE(list) << list.error().message;
    return list.value_or(std::vector<Annotation>{});
  }

  // Collects every file whose name starts with "annotations.json.", which is where a damaged file
  // is set aside.
  std::vector<std::string> asideCopies() {
    std::vector<std::string> copies;
    for (const auto& entry : fs::directory_iterator(root)) {
      std::string name = entry.path().filename().string();
      if (name.starts_with("annotations.json.")) copies.push_back(entry.path().string());
    }
    return copies;
  }
};

// Saving must write only annotations.json, with mode 0644, leave library.json byte for byte as it
// was, and survive a reopen.
TEST_F(AnnotationsTest, NotesSurviveARestartBesideAnUntouchedCatalog) {
  auto library = open();
  std::string catalog = readText(catalogPath);
  EXPECT_TRUE(of(*library, "a").empty());
  EXPECT_FALSE(fs::exists(file));  // nothing noted, nothing written

  Annotation record = highlight(2, 10, "灯塔亮了起来");
  record.note = "想起小时候。";
  Annotation saved = save(*library, "a", record);
  // The third group starts with 4, so the id must have the form of a random version-4 UUID.
  EXPECT_THAT(saved.id,
              MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}"));
  EXPECT_THAT(saved.createdAt, MatchesRegex(kStamp));
  EXPECT_EQ(saved.updatedAt, saved.createdAt);
  record.id = saved.id;
  record.createdAt = record.updatedAt = saved.createdAt;
  // Once the assigned id and times are copied over, the saved record must equal the input, so
  // saving changed no other field.
  EXPECT_EQ(saved, record);

  EXPECT_EQ(readText(catalogPath), catalog);
  EXPECT_EQ(testing::permissionBits(file), 0644u);
  json::Value stored = json::Value::parse(readText(file));
  EXPECT_EQ(stored["version"], 1);
  EXPECT_EQ(stored["works"].size(), 1u);
  EXPECT_EQ(stored["works"]["a"][0], json::Value::parse(json::encode(saved)));

  library.reset();
  auto reopened = open();
  EXPECT_THAT(of(*reopened, "a"), ElementsAre(saved));
  EXPECT_TRUE(of(*reopened, "b").empty());
  EXPECT_EQ(readText(catalogPath), catalog);
}

// Records come back ordered by location, then start, whatever the order of saving. The two records
// at location 1, start 5 come back with wider ahead of first.
TEST_F(AnnotationsTest, RecordsStayInReadingOrderAndAReplacementKeepsWhenItWasMade) {
  auto library = open();
  Annotation later = save(*library, "a", highlight(3, 0, "third chapter"));
  Annotation second = save(*library, "a", highlight(1, 40, "further on"));
  Annotation first = save(*library, "a", highlight(1, 5, "early"));
  Annotation wider = save(*library, "a", highlight(1, 5, "early and longer"));
  EXPECT_THAT(idsOf(of(*library, "a")), ElementsAre(wider.id, first.id, second.id, later.id));

  Annotation changed = first;
  changed.color = "pink";
  changed.note = "a note at last";
  changed.createdAt = "2000-01-01T00:00:00.000Z";  // the host's times win
  changed.updatedAt = "";
  // A save with an id the work already holds replaces that record: the count stays 4, createdAt is
  // kept and updatedAt is refreshed.
  Annotation replaced = save(*library, "a", changed);
  EXPECT_EQ(replaced.id, first.id);
  EXPECT_EQ(replaced.createdAt, first.createdAt);
  EXPECT_GE(replaced.updatedAt, first.updatedAt);
  EXPECT_EQ(of(*library, "a").size(), 4u);
  // Index 1 is first's place, because wider sorts ahead of it.
  EXPECT_EQ(of(*library, "a")[1].note, "a note at last");

  // Moving a passage moves its record; an id the work does not hold yet is a new record.
  changed.location = 4;
  save(*library, "a", changed);
  Annotation given = highlight(2, 0, "given");
  given.id = "from-another-copy_1";
  EXPECT_EQ(save(*library, "a", given).id, "from-another-copy_1");
  // first now sits at location 4, so it sorts last. The given record at location 2 falls between
  // second and later.
  EXPECT_THAT(idsOf(of(*library, "a")),
              ElementsAre(wider.id, second.id, "from-another-copy_1", later.id, first.id));
}

// The limits count UTF-16 code units, not bytes. A quote of 1999 letters plus the emoji is 2001
// units and is refused, while 1998 plus the emoji is 2000 and is accepted. In the same way the
// note allows 10000 units, the prefix and the suffix 32 each, the id 64 characters, and the
// location 1 to 100000.
TEST_F(AnnotationsTest, InvalidRecordsAreRefusedWithTheirReason) {
  auto library = open();
  auto with = [](auto change) {
    Annotation record = highlight(1, 0, "passage");
    change(record);
    return record;
  };
  const std::string emoji = "\xF0\x9F\x93\x96";  // two UTF-16 code units
  struct Case {
    const char* name;
    Annotation record;
    std::string_view error;
  };
  const Case cases[] = {
      {"no quote", with([](Annotation& r) { r.quote = ""; }), kEmptyQuote},
      {"blank quote", with([](Annotation& r) { r.quote = " \n\t"; }), kEmptyQuote},
      {"quote too long", with([&](Annotation& r) { r.quote = std::string(1999, 'q') + emoji; }),
       kQuoteTooLong},
      {"note too long", with([&](Annotation& r) { r.note = std::string(9999, 'n') + emoji; }),
       kNoteTooLong},
      {"colour unknown", with([](Annotation& r) { r.color = "red"; }), kInvalidHighlightColor},
      {"colour missing", with([](Annotation& r) { r.color = ""; }), kInvalidHighlightColor},
      {"no location", with([](Annotation& r) { r.location = 0; }), kInvalidAnnotationPlace},
      {"location beyond any work", with([](Annotation& r) { r.location = 100001; }),
       kInvalidAnnotationPlace},
      {"start before the text", with([](Annotation& r) { r.start = -1; }), kInvalidAnnotationPlace},
      {"empty span", with([](Annotation& r) { r.end = r.start; }), kInvalidAnnotationPlace},
      {"prefix too long", with([&](Annotation& r) { r.prefix = std::string(31, 'p') + emoji; }),
       kInvalidAnnotationPlace},
      {"suffix too long", with([](Annotation& r) { r.suffix = std::string(33, 's'); }),
       kInvalidAnnotationPlace},
      {"id with a slash", with([](Annotation& r) { r.id = "../a"; }), kInvalidAnnotationId},
      {"id too long", with([](Annotation& r) { r.id = std::string(65, 'i'); }),
       kInvalidAnnotationId},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = library->SaveAnnotation("a", c.record);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.error);
  }
  // None of the refused saves may create the file.
  EXPECT_FALSE(fs::exists(file));

  // Exactly at the limits is fine.
  Annotation longest = highlight(100000, 0, std::string(1998, 'q') + emoji);
  longest.note = std::string(9998, 'n') + emoji;
  longest.prefix = std::string(30, 'p') + emoji;
  longest.suffix = std::string(32, 's');
  longest.id = std::string(64, 'i');
  EXPECT_EQ(save(*library, "a", longest).quote, longest.quote);
}

// A location of 1 + i / 100 and a start of i % 100 give every preloaded record its own place; for
// example, i = 250 gives location 3, start 50.
TEST_F(AnnotationsTest, AWorkHoldsAtMostTenThousandRecords) {
  json::Value list = json::Value::array();
  for (int i = 0; i < 10000; ++i) {
    list.push_back({{"id", "n" + std::to_string(i)},
                    {"location", 1 + i / 100},
                    {"quote", "q"},
                    {"prefix", ""},
                    {"suffix", ""},
                    {"start", i % 100},
                    {"end", i % 100 + 1},
                    {"color", "blue"},
                    {"note", ""},
                    {"createdAt", "2026-03-01T08:05:09.042Z"},
                    {"updatedAt", "2026-03-01T08:05:09.042Z"}});
  }
  // The file is written before open(), so the library loads all 10000 records at startup.
  writeText(file, json::Value({{"version", 1}, {"works", {{"a", list}}}}).dump());
  auto library = open();
  ASSERT_EQ(of(*library, "a").size(), 10000u);

  auto refused = library->SaveAnnotation("a", highlight(1, 0, "one more"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, kTooManyAnnotations);
  // Other works have room; a replacement is no new record; a removal makes room.
  save(*library, "b", highlight(1, 0, "elsewhere"));
  Annotation replacement = highlight(1, 0, "changed");
  replacement.id = "n0";
  save(*library, "a", replacement);
  ASSERT_TRUE(library->RemoveAnnotation("a", "n5"));
  save(*library, "a", highlight(1, 0, "one more"));
  // The removal of n5 made room for exactly one new record, so the count is back at the limit.
  EXPECT_EQ(of(*library, "a").size(), 10000u);
}

// Each entry point must refuse a work missing from the catalog, and none of these calls may create
// the annotations file.
TEST_F(AnnotationsTest, UnknownWorksAreRefused) {
  auto library = open();
  std::vector<Error> errors = {
      library->Annotations("gone").error(),
      library->SaveAnnotation("gone", highlight(1, 0, "x")).error(),
      library->RemoveAnnotation("gone", "x").error(),
      library->ExportAnnotations("gone").error(),
  };
  for (const Error& error : errors) EXPECT_EQ(error.message, kBookNotFound);
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(AnnotationsTest, RemovingRecordsAndWorks) {
  auto library = open();
  Annotation one = save(*library, "a", highlight(1, 0, "one"));
  Annotation two = save(*library, "a", highlight(2, 0, "two"));
  save(*library, "b", highlight(1, 0, "three"));

  ASSERT_TRUE(library->RemoveAnnotation("a", one.id));
  // Removing an id that is already gone, or was never there, still succeeds.
  ASSERT_TRUE(library->RemoveAnnotation("a", one.id));  // gone already: nothing to do
  ASSERT_TRUE(library->RemoveAnnotation("a", "never-there"));
  EXPECT_THAT(of(*library, "a"), ElementsAre(two));
  ASSERT_TRUE(library->RemoveAnnotation("a", two.id));
  // Removing a work's last record drops the work's key from the stored file.
  EXPECT_FALSE(json::Value::parse(readText(file))["works"].contains("a"));

  save(*library, "a", highlight(1, 0, "again"));
  // Removing the work itself drops its records and leaves those of b in place.
  ASSERT_TRUE(library->Remove("a"));
  json::Value works = json::Value::parse(readText(file))["works"];
  EXPECT_FALSE(works.contains("a"));
  EXPECT_TRUE(works.contains("b"));
  EXPECT_EQ(library->Annotations("a").error().message, kBookNotFound);
}

// Records whose work left the catalog while they could not be dropped go at the next start.
TEST_F(AnnotationsTest, RecordsOfWorksNoLongerInTheCatalogAreDroppedAtStart) {
  auto library = open();
  save(*library, "a", highlight(1, 0, "kept"));
  json::Value stored = json::Value::parse(readText(file));
  // The records are copied under a work id the catalog does not hold.
  stored["works"]["gone"] = stored["works"]["a"];
  writeText(file, stored.dump());
  library.reset();

  auto reopened = open();
  EXPECT_EQ(of(*reopened, "a").size(), 1u);
  // The dropped work shows up only once the file is rewritten, and this save to b is what rewrites
  // it.
  save(*reopened, "b", highlight(1, 0, "new"));
  json::Value works = json::Value::parse(readText(file))["works"];
  EXPECT_TRUE(works.contains("a"));
  EXPECT_FALSE(works.contains("gone"));
}

// In every case the file is renamed aside unchanged, the catalog is left alone and the library
// opens with no records. A later save writes a new file and leaves the set-aside copy untouched.
TEST_F(AnnotationsTest, ADamagedFileIsSetAsideUnchangedAndTheLibraryOpensWithoutIt) {
  const std::string good =
      R"({"id":"x","location":1,"quote":"q","prefix":"","suffix":"","start":0,"end":1,)"
      R"("color":"yellow","note":"","createdAt":"2026-03-01T08:05:09.042Z",)"
      R"("updatedAt":"2026-03-01T08:05:09.042Z"})";
  auto document = [](const std::string& records) {
    return R"({"version": 1, "works": {"a": [)" + records + "]}}";
  };
  std::string badColor = good;
  // The 6 is the length of "yellow", so the colour is swapped in place for one the program never
  // writes.
  badColor.replace(badColor.find("yellow"), 6, "purple");
  std::string noQuote = good;
  // The 11 is the length of "quote":"q", so only the quote's value is emptied.
  noQuote.replace(noQuote.find(R"("quote":"q")"), 11, R"("quote":"")");
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"not JSON", R"({"version": 1, "works": {"a": [)"},
      {"not an object", "[]"},
      {"works missing", R"({"version": 1})"},
      {"records not a list", R"({"version": 1, "works": {"a": {}}})"},
      {"wrong type", document(R"({"location": "one"})")},
      {"a colour the program never writes", document(badColor)},
      {"a record without its passage", document(noQuote)},
      {"one id twice", document(good + "," + good)},
      {"another version", R"({"version": 2, "works": {}})"},
  };
  // Every open() in the loop must leave this text exactly as it is.
  open();  // the catalog as the library writes it
  const std::string catalog = readText(catalogPath);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Copies left by the previous case are cleared first, so each case must produce exactly one
    // copy.
    for (const std::string& copy : asideCopies()) fs::remove(copy);
    writeText(file, c.text);
    auto library = open();  // the library opens all the same
    EXPECT_EQ(readText(catalogPath), catalog);
    EXPECT_FALSE(fs::exists(file));
    auto copies = asideCopies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_THAT(copies[0], MatchesRegex(".*/annotations\\.json\\.damaged-[0-9]{13}"));
    EXPECT_EQ(readText(copies[0]), c.text);
    EXPECT_TRUE(of(*library, "a").empty());

    save(*library, "a", highlight(1, 0, "fresh"));
    EXPECT_EQ(json::Value::parse(readText(file))["works"]["a"][0]["quote"], "fresh");
    EXPECT_EQ(asideCopies(), copies);
    EXPECT_EQ(readText(copies[0]), c.text);
  }
}

// Both a save and a removal must fail as a whole. The list in memory keeps the earlier record, and
// no temporary file is left behind.
TEST_F(AnnotationsTest, AFailedWriteChangesNothing) {
  auto library = open();
  Annotation kept = save(*library, "a", highlight(1, 0, "kept"));
  std::string before = readText(file);
  // A folder where the file goes: the rename of the written copy fails.
  fs::remove(file);
  // With a folder at the file's path, the final rename of the written copy fails.
  fs::create_directory(file);
  EXPECT_FALSE(library->SaveAnnotation("a", highlight(2, 0, "lost")));
  EXPECT_FALSE(library->RemoveAnnotation("a", kept.id));
  EXPECT_THAT(of(*library, "a"), ElementsAre(kept));
  fs::remove(file);
  for (const auto& entry : fs::directory_iterator(root)) {
    EXPECT_FALSE(entry.path().string().ends_with(".tmp")) << entry.path();
  }
}

// A PDF is grouped by page and the other formats by chapter. Within a group, records follow
// location, then start, so the morning (1, 0) comes first, then before (2, 3) and night (2, 30). A
// quote's CRLFs become newlines and a blank line inside a quote becomes a bare ">". The note is
// trimmed, and a note that is only a newline is left out.
TEST_F(AnnotationsTest, ExportIsMarkdownByChapterOrPageInReadingOrder) {
  setenv("TZ", "CST-8", 1);  // China, without the zone database
  auto library = open();
  Annotation night = highlight(2, 30, "夜里，灯塔\r\n\r\n亮了起来。", "green");
  night.note = "  第二段也要。\r\n记住这一句。  ";
  Annotation morning = highlight(1, 0, "清晨的海风吹过小镇。");
  Annotation before = highlight(2, 3, "灯塔");
  before.note = "\n";
  for (const Annotation& record : {night, morning, before}) save(*library, "a", record);
  save(*library, "b", highlight(12, 0, "Lights, at last."));

  // The stored times, in this machine's time zone.
  auto local = [](const std::string& stamp) {
    std::tm utc{};
    strptime(stamp.c_str(), "%Y-%m-%dT%H:%M:%S", &utc);
    std::time_t when = timegm(&utc);
    std::tm shown{};
    localtime_r(&when, &shown);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &shown);
    return std::string(text);
  };
  std::vector<Annotation> stored = of(*library, "a");
  ASSERT_EQ(stored.size(), 3u);
  auto markdown = library->ExportAnnotations("a");
  ASSERT_TRUE(markdown) << markdown.error().message;
  EXPECT_EQ(*markdown,
            "# 海边的小镇\n\n本地导入\n\n"
            "## 第 1 章\n\n> 清晨的海风吹过小镇。\n\n*" +
                local(stored[0].createdAt) +
                "*\n\n"
                "## 第 2 章\n\n> 灯塔\n\n*" +
                local(stored[1].createdAt) +
                "*\n\n"
                "> 夜里，灯塔\n>\n> 亮了起来。\n\n第二段也要。\n记住这一句。\n\n*" +
                local(stored[2].createdAt) + "*\n");

  auto pages = library->ExportAnnotations("b");
  ASSERT_TRUE(pages);
  EXPECT_THAT(*pages, ::testing::StartsWith("# Harbour Lights\n\nJ. Doe\n\n## 第 12 页\n\n"
                                            "> Lights, at last.\n\n*"));
  unsetenv("TZ");
}

// In the POSIX TZ form, CST-8 means UTC+8, so 20:05 UTC on 1 March is shown as 04:05 on 2 March.
// The title's newline and outer spaces collapse to "Two lines", and an empty author adds no line.
// An empty list gives the heading alone.
TEST(AnnotationsMarkdownTest, TimesAreShownInTheLocalZoneAndTitlesOnOneLine) {
  setenv("TZ", "CST-8", 1);  // China, without the zone database
  Annotation record = highlight(1, 0, "q");
  record.createdAt = "2026-03-01T20:05:09.042Z";
  BookFields work{.title = " Two\nlines ", .author = "", .format = "TXT"};
  EXPECT_EQ(annotationsMarkdown(work, {record}),
            "# Two lines\n\n## 第 1 章\n\n> q\n\n*2026-03-02 04:05*\n");
  EXPECT_EQ(annotationsMarkdown(work, {}), "# Two lines\n");
  unsetenv("TZ");
}

TEST(AnnotationRecord, RoundTripsThroughItsJson) {
  Annotation record = highlight(7, 3, "quoted \"text\"", "pink");
  record.id = "id-1";
  record.note = "note\nwith lines";
  record.createdAt = "2026-03-01T08:05:09.042Z";
  record.updatedAt = "2026-03-02T08:05:09.042Z";
  std::string text = json::encode(record);
  // The fields are encoded in a fixed order. The end of 16 comes from the start 3 plus the 13
  // bytes of the quote.
  EXPECT_EQ(text,
            R"({"id":"id-1","location":7,"quote":"quoted \"text\"","prefix":"before ",)"
            R"("suffix":" after","start":3,"end":16,"color":"pink","note":"note\nwith lines",)"
            R"("createdAt":"2026-03-01T08:05:09.042Z","updatedAt":"2026-03-02T08:05:09.042Z"})");
  // Decoding the encoded text must give back a record equal to the original in every field.
  auto decoded = json::decodeAs<Annotation>(json::Value::parse(text));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, record);
}

}  // namespace
}  // namespace vellora::library
