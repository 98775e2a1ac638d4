/*
 * Exercises library::Library's reading and editing operations against a catalog written into a
 * temporary folder. Each test first writes library.json through writeCatalog (version 3, the three
 * categories, initialized). Only then does open() build a Library with New and Initialize, so the
 * catalog must be on disk before open() is called. Results are checked twice: on the values the
 * operations return, and on the catalog re-read from disk. Any refused operation must leave the
 * catalog text byte for byte as it was. Table-driven tests give each row its own work w<index>, so
 * rows do not disturb one another, except where a comment says the rows run in sequence.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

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

// UTC timestamps with milliseconds, the form that lastRead and addedAt take. kOldTimestamp is a
// fixed past value, so a lastRead that moved always differs from it.
constexpr const char* kTimestampPattern =
    "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z";
constexpr const char* kOldTimestamp = "2020-01-01T00:00:00.000Z";
// Non-finite numbers are passed in as change values, to check that numeric fields ignore or drop
// them.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInfinity = std::numeric_limits<double>::infinity();

std::string catalogWith(const json::Value& books,
                        const json::Value& extra = json::Value::object()) {
  // extra's top-level keys are merged over this base with update, so a test can add series or
  // settings. The result is written with two-space indentation.
  json::Value catalog = {{"version", 3},
                         {"books", books},
                         {"categories", {"杂志", "漫画", "书籍"}},
                         {"initialized", true}};
  catalog.update(extra);
  return catalog.dump(2);
}

json::Value series(const char* id, const char* category, const char* name) {
  return {{"id", id}, {"category", category}, {"name", name}};
}

// translated is the original plus "!", so "t1" becomes "t1!", as the expected JSON texts show.
Entry entry(const std::string& text) { return Entry{.original = text, .translated = text + "!"}; }

// Pages numbered 1..count, each with one entry named after `label` and its number.
std::vector<TaskResultPage> numberedPages(std::size_t count, const std::string& label = "t") {
  std::vector<TaskResultPage> pages;
  for (std::size_t i = 0; i < count; ++i) {
    // Numbering starts at 1. For example, numberedPages(3, "first-") gives pages 1, 2 and 3 with
    // the entries first-1, first-2 and first-3.
    pages.push_back(TaskResultPage{.number = std::int64_t(i + 1),
                                   .entries = std::vector{entry(label + std::to_string(i + 1))}});
  }
  return pages;
}

class EditsTest : public ::testing::Test {
 protected:
  TempDir dir;
  // The catalog's relative paths, such as books/<id>/pages.json, resolve against this folder.
  std::string root = dir / "library";
  std::string catalogPath = root + "/library.json";

  void writeCatalog(const json::Value& books, const json::Value& extra = json::Value::object()) {
    writeText(catalogPath, catalogWith(books, extra));
  }

  // An image work of `count` pages lying in an outside folder, with its page index on disk.
  json::Value imageWork(const std::string& id, int count) {
    // The page paths are relative to the index's directory, so page 1 resolves to
    // /scans/<id>/1.png. The index file is written at once, but the returned entry reaches the
    // catalog only when it is passed to writeCatalog.
    json::Value pages = json::Value::array();
    for (int i = 1; i <= count; ++i) {
      pages.push_back({{"path", std::to_string(i) + ".png"}, {"number", i}});
    }
    writeText(root + "/books/" + id + "/pages.json",
              json::Value{{"directory", "/scans/" + id}, {"pages", pages}}.dump());
    return {{"id", id},
            {"title", id},
            {"format", "画册"},
            {"category", "漫画"},
            {"total", count},
            {"source", "/scans/" + id},
            {"pageIndex", "books/" + id + "/pages.json"}};
  }

  // Each call builds a new Library over the same root. Calling it again after edits, as the cover
  // and translation tests do, checks what was saved to disk rather than what is held in memory.
  std::unique_ptr<Library> open() {
    auto created = Library::New(root, testing::kBookPrefix);
    EXPECT_TRUE(created) << created.error().message;
    auto snapshot = (*created)->Initialize("");
    EXPECT_TRUE(snapshot) << snapshot.error().message;
    return std::move(*created);
  }

  std::string catalogText() { return readText(catalogPath); }
  json::Value savedCatalog() { return json::Value::parse(catalogText()); }
  json::Value savedBook(std::size_t index) { return savedCatalog()["books"][index]; }

  std::vector<std::string> translationFiles(const std::string& id) {
    std::vector<std::string> names;
    std::string folder = root + "/books/" + id;
    // A missing work folder yields an empty list, which is how refused operations are shown to
    // have written no translation file.
    if (!fs::exists(folder)) return names;
    for (const auto& file : fs::directory_iterator(folder)) {
      std::string name = file.path().filename().string();
      if (name.starts_with("translation-")) names.push_back(name);
    }
    return names;
  }
};

// Reading

TEST_F(EditsTest, UnknownWorkIsReportedByEveryOperation) {
  // Every operation given an unknown id must fail with kBookNotFound, rewrite nothing and create
  // no books/missing folder.
  writeCatalog({{{"id", "known"}, {"category", "书籍"}}});
  auto library = open();
  std::string before = catalogText();
  const std::string notFound(kBookNotFound);

  EXPECT_FALSE(library->HasBook("missing"));
  EXPECT_TRUE(library->HasBook("known"));
  EXPECT_EQ(library->Summary("missing").error().message, notFound);
  EXPECT_EQ(library->Detail("missing").error().message, notFound);
  EXPECT_EQ(library->GetBookMeta("missing").error().message, notFound);
  EXPECT_EQ(library->AssetPath("missing", "cover").error().message, notFound);
  EXPECT_EQ(library->Update("missing", {{"title", "x"}}).error().message, notFound);
  EXPECT_EQ(library->Remove("missing").error().message, notFound);
  EXPECT_EQ(library->SaveCover("missing", "data:image/png;base64,iVBORw0KGgoAAQ==").error().message,
            notFound);
  EXPECT_EQ(library->ApplyTranslation("missing", numberedPages(1), 1).error().message, notFound);
  // Ids are compared exactly.
  EXPECT_FALSE(library->HasBook("Known"));
  EXPECT_FALSE(library->HasBook(""));

  EXPECT_EQ(catalogText(), before);
  EXPECT_FALSE(fs::exists(root + "/books/missing"));
}

TEST_F(EditsTest, DetailOfAnImageWorkPrefersStoredTranslationsPerPage) {
  writeText(root + "/books/img/pages.json", R"({"directory": "/scans/img", "pages": [
      {"path": "1.png", "number": 5, "entries": [{"original": "a", "translated": "A"}]},
      {"path": "2.png", "entries": [{"original": "b", "translated": "B"}]},
      {"path": "3.png", "number": 7, "entries": [{"original": "c", "translated": "C"}]},
      {"path": "4.png"}]})");
  // Page 1 translated, page 2 translated as empty, page 3 without a list, page 4 not at all.
  writeText(root + "/books/img/translation-1.json", R"([
      {"number": 1, "entries": [{"original": "x", "translated": "X",
                                 "regions": [{"x": 0.5, "y": 0, "width": 0.25, "height": 1}]}]},
      {"number": 2, "entries": []},
      {"number": 3}])");
  // The seriesId refers to the series passed in extra, which is where the detail's seriesName
  // comes from.
  writeCatalog({{{"id", "img"},
                 {"title", "图集"},
                 {"author", "本地图片集"},
                 {"format", "画册"},
                 {"category", "漫画"},
                 {"seriesId", "series-x"},
                 {"total", 4},
                 {"page", 2},
                 {"progress", 50},
                 {"favorite", true},
                 {"bookmarks", {2}},
                 {"bookmarkNames", {{"2", "中"}}},
                 {"addedAt", "2026-03-01T08:05:09.042Z"},
                 {"lastRead", "2026-03-02T08:05:09.042Z"},
                 {"source", "/scans/img"},
                 {"originPath", "/scans/img"},
                 {"pageIndex", "books/img/pages.json"},
                 {"translationIndex", "books/img/translation-1.json"}}},
               {{"series", {series("series-x", "漫画", "海贼王")}}});
  auto library = open();
  auto detail = library->Detail("img");
  ASSERT_TRUE(detail) << detail.error().message;
  // Stored translation pages are matched to pages by position, not by the page's own number. Page
  // 0 (number 5) takes translation 1's entries. Page 1's empty translated list replaces its own
  // "b". Page 2's translation has no list, so its own "c" stays. Page 3 has neither and gets []. A
  // page with no number takes its position, so 2.png and 4.png get 2 and 4. The cover defaults to
  // the first page's URL, and translationPages repeats the stored list with the missing list
  // written as null.
  EXPECT_EQ(
      json::encode(*detail),
      R"({"id":"img","title":"图集","author":"本地图片集","format":"画册","category":"漫画",)"
      R"("seriesId":"series-x","seriesName":"海贼王","cover":"/__vellora/book/img/page/0",)"
      R"("total":4,"page":2,"progress":50,"favorite":true,"bookmarks":[2],"bookmarkNames":{"2":"中"},)"
      R"("addedAt":"2026-03-01T08:05:09.042Z","lastRead":"2026-03-02T08:05:09.042Z","size":0,)"
      R"("url":"/__vellora/book/img/source","pages":[)"
      R"({"url":"/__vellora/book/img/page/0","number":5,"entries":[{"original":"x","translated":"X",)"
      R"("regions":[{"x":0.5,"y":0,"width":0.25,"height":1}]}]},)"
      R"({"url":"/__vellora/book/img/page/1","number":2,"entries":[]},)"
      R"({"url":"/__vellora/book/img/page/2","number":7,"entries":[{"original":"c","translated":"C"}]},)"
      R"({"url":"/__vellora/book/img/page/3","number":4,"entries":[]}],)"
      R"("translationPages":[{"number":1,"entries":[{"original":"x","translated":"X",)"
      R"("regions":[{"x":0.5,"y":0,"width":0.25,"height":1}]}]},{"number":2,"entries":[]},)"
      R"({"number":3,"entries":null}]})");

  auto meta = library->GetBookMeta("img");
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->ID, "img");
  EXPECT_EQ(meta->Title, "图集");
  EXPECT_EQ(meta->Format, "画册");
  EXPECT_EQ(meta->Source, "/scans/img");
  // Each page is the index directory joined with that page's relative path.
  EXPECT_THAT(meta->Pages, ElementsAre("/scans/img/1.png", "/scans/img/2.png", "/scans/img/3.png",
                                       "/scans/img/4.png"));
}

TEST_F(EditsTest, DetailOfADocumentHasOnlyItsSourceUrl) {
  writeCatalog({{{"id", "doc"},
                 {"title", "三体"},
                 {"author", "本地导入"},
                 {"format", "PDF"},
                 {"category", "书籍"},
                 {"addedAt", "2026-03-01T08:05:09.042Z"},
                 {"size", 1234},
                 {"source", "books/doc/doc.pdf"}}});
  auto library = open();
  auto detail = library->Detail("doc");
  ASSERT_TRUE(detail);
  // A document has no pages or translationPages key, a null cover and seriesId, an empty
  // seriesName and zero counts. Its size comes from the catalog.
  EXPECT_EQ(json::encode(*detail),
            R"({"id":"doc","title":"三体","author":"本地导入","format":"PDF","category":"书籍",)"
            R"("seriesId":null,"seriesName":"","cover":null,"total":0,"page":0,"progress":0,)"
            R"("favorite":false,"bookmarks":[],"addedAt":"2026-03-01T08:05:09.042Z","size":1234,)"
            R"("url":"/__vellora/book/doc/source"})");
  EXPECT_EQ(json::encode(*library->Summary("doc")),
            json::encode(detail->summary));  // the detail starts with the summary

  auto meta = library->GetBookMeta("doc");
  ASSERT_TRUE(meta);
  // The relative source resolves against root; with no page index, Pages stays empty.
  EXPECT_EQ(meta->Source, root + "/books/doc/doc.pdf");
  EXPECT_TRUE(meta->Pages.empty());
}

TEST_F(EditsTest, AssetPathResolvesOnlyFilesTheWorkHas) {
  json::Value img = imageWork("img", 2);
  img["coverFile"] = "books/img/img-cover.png";
  writeCatalog({img,
                {{"id", "doc"},
                 {"source", "books/doc/doc.pdf"},
                 {"coverFile", "/elsewhere/cover.jpg"},
                 {"coverSource", "upload"}},
                {{"id", "bare"}}});
  auto library = open();
  const std::string missing(kAssetMissing);
  // Each case asks for one kind of asset with an optional zero-based page. An empty path means the
  // call must fail with kAssetMissing.
  struct Case {
    const char* id;
    const char* kind;
    std::optional<std::int64_t> page;
    std::string path;  // empty: not available
  };
  // A relative coverFile resolves under root, while an absolute one is kept as it is. The image
  // work's pages 0 and 1 map to 1.png and 2.png. Page -1, page 2 (one past the last) and no page
  // at all are missing. Its source is not a file either. An unknown kind, and a work with no files
  // at all, are missing too.
  const Case cases[] = {
      {"img", "cover", std::nullopt, root + "/books/img/img-cover.png"},
      {"img", "source", std::nullopt, ""},  // served page by page instead
      {"img", "page", 0, "/scans/img/1.png"},
      {"img", "page", 1, "/scans/img/2.png"},
      {"img", "page", -1, ""},
      {"img", "page", 2, ""},
      {"img", "page", std::nullopt, ""},
      {"img", "thumbnail", 0, ""},
      {"doc", "source", std::nullopt, root + "/books/doc/doc.pdf"},
      {"doc", "cover", std::nullopt, "/elsewhere/cover.jpg"},  // whatever its source
      {"doc", "page", 0, ""},
      {"bare", "source", std::nullopt, ""},
      {"bare", "cover", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + c.kind + " " +
                 (c.page ? std::to_string(*c.page) : "none"));
    auto path = library->AssetPath(c.id, c.kind, c.page);
    if (c.path.empty()) {
      ASSERT_FALSE(path);
      EXPECT_EQ(path.error().message, missing);
    } else {
      ASSERT_TRUE(path) << path.error().message;
      EXPECT_EQ(*path, c.path);
    }
  }
  // The image work's detail still names its source.
  EXPECT_EQ(library->Detail("img")->url, "/__vellora/book/img/source");
}

// Update

TEST_F(EditsTest, TotalPageAndProgress) {
  struct Case {
    const char* name;
    std::int64_t total;  // before
    json::Value changes;
    std::int64_t wantTotal, wantPage, wantProgress;
    bool read;  // whether "lastRead" moves
  };
  // Totals keep the whole part of a positive finite number, so 250.7 becomes 250, capped at 100000
  // (1e9 becomes 100000). Zero, negative, text and infinite totals leave 120. A total change alone
  // leaves page and progress as they were, which is why 2 of 100000 still shows 1. Pages keep
  // their whole part, clamped to 1 up to the total, or to 100000 when there is no total. A total
  // in the same change applies first, so page 12 clamps to the new 10.
  const Case cases[] = {
      {"fractional total", 120, {{"total", 250.7}}, 250, 2, 1, false},
      {"zero total", 120, {{"total", 0}}, 120, 2, 1, false},
      {"negative total", 120, {{"total", -3}}, 120, 2, 1, false},
      {"huge total", 120, {{"total", 1e9}}, 100000, 2, 1, false},
      {"text total", 120, {{"total", "50"}}, 120, 2, 1, false},
      {"infinite total", 120, {{"total", kInfinity}}, 120, 2, 1, false},
      {"page 0", 120, {{"page", 0}}, 120, 1, 1, true},
      {"page beyond total", 120, {{"page", 999}}, 120, 120, 100, true},
      {"no total", 0, {{"page", 7}}, 0, 7, 0, true},
      {"no total, far page", 0, {{"page", 250000}}, 0, 100000, 0, true},
      {"total and page together", 120, {{"total", 10}, {"page", 12}}, 10, 10, 100, true},
      {"fractional page, 29 of 200", 200, {{"page", 29.9}}, 200, 29, 14, true},
      {"half rounds up, 1 of 8", 8, {{"page", 1}}, 8, 1, 13, true},
      {"2 of 3", 3, {{"page", 2}}, 3, 2, 67, true},
      {"negative page", 8, {{"page", -4}}, 8, 1, 13, true},
      {"text page", 120, {{"page", "7"}}, 120, 2, 1, false},
      {"NaN page", 120, {{"page", kNaN}}, 120, 2, 1, false},
      {"null page", 120, {{"page", nullptr}}, 120, 2, 1, false},
  };
  json::Value books = json::Value::array();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Each work starts from the row's total, page 2, progress 1 and the old lastRead, so every row
    // checks one change from a known start.
    books.push_back({{"id", "w" + std::to_string(i)},
                     {"category", "书籍"},
                     {"total", cases[i].total},
                     {"page", 2},
                     {"progress", 1},
                     {"lastRead", kOldTimestamp}});
  }
  writeCatalog(books);
  auto library = open();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    auto updated = library->Update("w" + std::to_string(i), c.changes);
    ASSERT_TRUE(updated) << updated.error().message;
    EXPECT_EQ(updated->total, c.wantTotal);
    EXPECT_EQ(updated->page, c.wantPage);
    // Progress is page over total as a rounded percentage, or 0 without a total. So 1 of 120
    // (0.83%) gives 1, 2 of 3 (66.7%) gives 67, and 1 of 8 (12.5%) gives 13. lastRead moves only
    // when a page value is accepted. A text, NaN or null page changes nothing.
    EXPECT_EQ(updated->progress, c.wantProgress);
    if (c.read) {
      EXPECT_THAT(updated->lastRead, MatchesRegex(kTimestampPattern));
      EXPECT_NE(updated->lastRead, kOldTimestamp);
    } else {
      EXPECT_EQ(updated->lastRead, kOldTimestamp);
    }
    json::Value saved = savedBook(i);
    EXPECT_EQ(saved["total"], c.wantTotal);
    EXPECT_EQ(saved["page"], c.wantPage);
    EXPECT_EQ(saved["progress"], c.wantProgress);
    // The saved entry must carry the same values as the returned summary, including the new
    // lastRead.
    EXPECT_EQ(saved["lastRead"], updated->lastRead);
  }
}

TEST_F(EditsTest, BookmarksKeepWholePagesWithinTheLimitOnce) {
  struct Case {
    const char* name;
    std::int64_t total;
    json::Value changes;
    std::vector<std::int64_t> want;
  };
  // The limit is the total, or 100000 when there is none. Only whole numbers from 1 to the limit
  // are kept, once each, in first-seen order, so {3, 3, 2.5, 0, 7, "x", 400} with total 300 keeps
  // {3, 7}. Unlike a page, 2.5 is dropped rather than cut to 2, while 1.0 counts as whole. A total
  // in the same change sets the limit. A bookmarks value that is not a list leaves the existing
  // {9}.
  const Case cases[] = {
      {"mixed list", 300, {{"bookmarks", {3, 3, 2.5, 0, 7, "x", 400}}}, {3, 7}},
      {"no total means 100000", 0, {{"bookmarks", {100000, 100001, 5, -1}}}, {100000, 5}},
      {"limit is the new total", 300, {{"total", 10}, {"bookmarks", {5, 12}}}, {5}},
      {"other elements", 300, {{"bookmarks", {1.0, 300, 301, true, nullptr, {2}, kNaN}}}, {1, 300}},
      {"order kept", 300, {{"bookmarks", {9, 4, 9, 1}}}, {9, 4, 1}},
      {"empty list", 300, {{"bookmarks", json::Value::array()}}, {}},
      {"text", 300, {{"bookmarks", "3"}}, {9}},
      {"null", 300, {{"bookmarks", nullptr}}, {9}},
      {"object", 300, {{"bookmarks", {{"3", 3}}}}, {9}},
  };
  json::Value books = json::Value::array();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    books.push_back({{"id", "w" + std::to_string(i)},
                     {"category", "书籍"},
                     {"total", cases[i].total},
                     {"bookmarks", {9}}});
  }
  writeCatalog(books);
  auto library = open();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    auto updated = library->Update("w" + std::to_string(i), c.changes);
    ASSERT_TRUE(updated) << updated.error().message;
    EXPECT_EQ(updated->bookmarks, c.want);
    EXPECT_EQ(savedBook(i)["bookmarks"], json::Value(c.want));
  }
}

TEST_F(EditsTest, BookmarkNamesAreCleanedAndFollowTheBookmarks) {
  writeCatalog({{{"id", "a"}, {"category", "书籍"}, {"total", 300}}});
  auto library = open();
  using Names = std::map<std::string, std::string>;

  // Only bookmarked pages keep a name; names are trimmed and inner runs become one space.
  auto updated = library->Update(
      "a", {{"bookmarks", {5}}, {"bookmarkNames", {{"5", " \t第一   章\n "}, {"6", "其他"}}}});
  ASSERT_TRUE(updated) << updated.error().message;
  EXPECT_EQ(updated->bookmarkNames, (Names{{"5", "第一 章"}}));
  EXPECT_EQ(savedBook(0)["bookmarkNames"], (json::Value{{"5", "第一 章"}}));

  // Without names in the change set the current ones carry over.
  updated = library->Update("a", {{"bookmarks", {6, 5}}});
  ASSERT_TRUE(updated);
  EXPECT_EQ(updated->bookmarkNames, (Names{{"5", "第一 章"}}));

  // Given names replace the current ones entirely.
  updated = library->Update("a", {{"bookmarkNames", {{"6", "新\r\n名"}}}});
  ASSERT_TRUE(updated);
  EXPECT_THAT(updated->bookmarks, ElementsAre(6, 5));
  EXPECT_EQ(updated->bookmarkNames, (Names{{"6", "新 名"}}));

  // A full-width name of 80 units is accepted once trimmed.
  std::string longest = "　" + std::string(80, 'n') + "　";
  updated = library->Update("a", {{"bookmarkNames", {{"5", longest}}}});
  ASSERT_TRUE(updated) << updated.error().message;
  EXPECT_EQ(updated->bookmarkNames, (Names{{"5", std::string(80, 'n')}}));

  // An empty bookmark list drops every name, and the key disappears from the files.
  updated = library->Update("a", {{"bookmarks", json::Value::array()}});
  ASSERT_TRUE(updated);
  EXPECT_TRUE(updated->bookmarkNames.empty());
  EXPECT_FALSE(savedBook(0).contains("bookmarkNames"));
  EXPECT_EQ(json::encode(*updated).find("bookmarkNames"), std::string::npos);
}

TEST_F(EditsTest, BadBookmarkNamesRejectTheWholeUpdate) {
  writeCatalog({{{"id", "a"},
                 {"title", "原名"},
                 {"category", "书籍"},
                 {"total", 300},
                 {"bookmarks", {5}},
                 {"bookmarkNames", {{"5", "旧"}}}}});
  auto library = open();
  std::string before = catalogText();
  std::string summaryBefore = json::encode(*library->Summary("a"));
  std::string surrogates;  // 41 characters outside the BMP: 82 UTF-16 units
  for (int i = 0; i < 41; ++i) surrogates += "😀";
  // Refused: empty or blank names, 81 units, 82 units from surrogate pairs, a non-text value next
  // to a valid one, a null name, and a names value that is null, text or a list.
  const json::Value cases[] = {
      {{"5", ""}},
      {{"5", " \t "}},
      {{"5", std::string(81, 'x')}},
      {{"5", surrogates}},
      {{"5", "ok"}, {"9", 7}},
      {{"5", nullptr}},
      nullptr,
      "name",
      {1, 2},
  };
  for (const json::Value& names : cases) {
    SCOPED_TRACE(names.dump());
    // Each attempt also carries valid title, bookmarks and page changes. None of them may apply:
    // one bad name refuses the whole update.
    auto updated = library->Update(
        "a", {{"title", "新名"}, {"bookmarks", {5, 6}}, {"page", 3}, {"bookmarkNames", names}});
    ASSERT_FALSE(updated);
    EXPECT_EQ(updated.error().message, kInvalidBookmarkName);
    EXPECT_EQ(catalogText(), before);
    EXPECT_EQ(json::encode(*library->Summary("a")), summaryBefore);
  }
}

TEST_F(EditsTest, CategoryAndSeries) {
  struct Case {
    const char* name;
    json::Value changes;
    std::string error;  // empty: the update succeeds
    std::string category;
    std::string seriesId;  // "" none, "*" a series created by this update
    std::string seriesName;
  };
  // A seriesName that is text wins over seriesId, and a blank one removes the series even next to
  // a valid id. Otherwise it is matched within the resulting category ignoring case and width, so
  // " ＢＥＴＡ " finds Beta. An unmatched name creates a series, so Beta in 书籍 is new. A non-text name
  // is ignored. Changing the category alone drops the old series, but naming that series along
  // with the new category is refused. A null category changes nothing.
  const Case cases[] = {
      {"category changed", {{"category", "书籍"}}, "", "书籍", "", ""},
      {"same category given", {{"category", "漫画"}}, "", "漫画", "s-a", "Alpha"},
      {"null category", {{"category", nullptr}}, "", "漫画", "s-a", "Alpha"},
      {"other series", {{"seriesId", "s-b"}}, "", "漫画", "s-b", "Beta"},
      {"no series", {{"seriesId", nullptr}}, "", "漫画", "", ""},
      {"category with its series",
       {{"category", "书籍"}, {"seriesId", "s-c"}},
       "",
       "书籍",
       "s-c",
       "Gamma"},
      {"blank name beats a valid id",
       {{"seriesId", "s-b"}, {"seriesName", " \t "}},
       "",
       "漫画",
       "",
       ""},
      {"name finds a series", {{"seriesName", " ＢＥＴＡ "}}, "", "漫画", "s-b", "Beta"},
      {"name beats the id",
       {{"seriesId", "s-b"}, {"seriesName", "alpha"}},
       "",
       "漫画",
       "s-a",
       "Alpha"},
      {"name creates a series", {{"seriesName", "  新   系列 "}}, "", "漫画", "*", "新 系列"},
      {"name in the new category",
       {{"category", "书籍"}, {"seriesName", "Beta"}},
       "",
       "书籍",
       "*",
       "Beta"},
      {"name of another type", {{"seriesId", "s-b"}, {"seriesName", 5}}, "", "漫画", "s-b", "Beta"},
      {"category of another type", {{"category", 3}}, std::string(kInvalidWorkCategory)},
      {"category outside the three", {{"category", "小说"}}, std::string(kInvalidWorkCategory)},
      {"series of another category", {{"seriesId", "s-c"}}, std::string(kSeriesOutsideCategory)},
      {"series kept across a category change",
       {{"category", "书籍"}, {"seriesId", "s-a"}},
       std::string(kSeriesOutsideCategory)},
      {"unknown series", {{"seriesId", "s-zzz"}}, std::string(kSeriesOutsideCategory)},
      {"series id of another type", {{"seriesId", 5}}, std::string(kSeriesOutsideCategory)},
      {"reserved series name",
       {{"category", "书籍"}, {"seriesName", "全部系列"}},
       std::string(kInvalidSeriesName)},
      {"series name too long",
       {{"seriesName", std::string(61, 'x')}},
       std::string(kInvalidSeriesName)},
  };
  // Every work starts in 漫画 and in series s-a. The library is shared across rows and keeps the
  // series that earlier rows created, so the series count is read again before each row.
  json::Value books = json::Value::array();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    books.push_back({{"id", "w" + std::to_string(i)}, {"category", "漫画"}, {"seriesId", "s-a"}});
  }
  writeCatalog(books, {{"series",
                        {series("s-a", "漫画", "Alpha"), series("s-b", "漫画", "Beta"),
                         series("s-c", "书籍", "Gamma")}}});
  auto library = open();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    std::string id = "w" + std::to_string(i);
    std::string before = catalogText();
    auto seriesBefore = library->Snapshot().series.size();
    auto updated = library->Update(id, c.changes);
    if (!c.error.empty()) {
      ASSERT_FALSE(updated);
      EXPECT_EQ(updated.error().message, c.error);
      EXPECT_EQ(catalogText(), before);
      EXPECT_EQ(library->Snapshot().series.size(), seriesBefore);
      continue;
    }
    ASSERT_TRUE(updated) << updated.error().message;
    EXPECT_EQ(updated->category, c.category);
    EXPECT_EQ(updated->seriesName, c.seriesName);
    json::Value saved = savedBook(i);
    EXPECT_EQ(saved["category"], c.category);
    if (c.seriesId.empty()) {
      EXPECT_EQ(updated->seriesId, std::nullopt);
      EXPECT_TRUE(saved["seriesId"].is_null());
      continue;
    }
    ASSERT_TRUE(updated->seriesId);
    EXPECT_EQ(saved["seriesId"], *updated->seriesId);
    // For "*" rows, the created series is appended at the end of both the snapshot's list and the
    // saved series.
    if (c.seriesId != "*") {
      EXPECT_EQ(*updated->seriesId, c.seriesId);
      continue;
    }
    auto all = library->Snapshot().series;
    ASSERT_EQ(all.size(), seriesBefore + 1);
    EXPECT_EQ(all.back().id, *updated->seriesId);
    EXPECT_EQ(all.back().category, c.category);
    EXPECT_EQ(all.back().name, c.seriesName);
    EXPECT_EQ(savedCatalog()["series"].back()["id"], all.back().id);
  }
}

TEST_F(EditsTest, WorkInAnUnknownCategoryNeedsAValidOne) {
  // 小说 is not one of the three categories. Every update fails until it sets a valid category, even
  // one that changes nothing or gives a null category; the update that does set one applies its
  // title too.
  writeCatalog({{{"id", "a"}, {"title", "旧"}, {"category", "小说"}}});
  auto library = open();
  std::string before = catalogText();
  for (const json::Value& changes :
       {json::Value{{"title", "新"}}, json::Value{{"category", nullptr}, {"title", "新"}},
        json::Value::object()}) {
    SCOPED_TRACE(changes.dump());
    auto updated = library->Update("a", changes);
    ASSERT_FALSE(updated);
    EXPECT_EQ(updated.error().message, kInvalidWorkCategory);
    EXPECT_EQ(catalogText(), before);
  }
  auto updated = library->Update("a", {{"category", "书籍"}, {"title", "新"}});
  ASSERT_TRUE(updated) << updated.error().message;
  EXPECT_EQ(updated->category, "书籍");
  EXPECT_EQ(updated->title, "新");
}

TEST_F(EditsTest, WrongTypesFailInOrderAndOtherwiseChangeNothing) {
  writeCatalog({{{"id", "a"},
                 {"title", "原名"},
                 {"category", "漫画"},
                 {"seriesId", "s-a"},
                 {"total", 50},
                 {"page", 4},
                 {"progress", 8},
                 {"favorite", true},
                 {"bookmarks", {3}},
                 {"bookmarkNames", {{"3", "名"}}},
                 {"lastRead", kOldTimestamp}}},
               {{"series", {series("s-a", "漫画", "Alpha")}}});
  auto library = open();
  std::string before = catalogText();
  std::string summaryBefore = json::encode(*library->Summary("a"));

  // Every key has the wrong type. The checks run in a fixed order: bookmarkNames, then category,
  // then seriesId, each with its own message. The other wrongly typed keys are ignored, so once
  // the three are gone the update succeeds and changes nothing, lastRead included.
  json::Value changes = {{"bookmarkNames", 5}, {"category", 5},     {"seriesId", 5},
                         {"seriesName", 5},    {"favorite", "yes"}, {"total", "9"},
                         {"page", "9"},        {"bookmarks", "9"},  {"title", 9}};
  // Each refusing key is dropped in turn until only ignored ones are left.
  const std::pair<const char*, std::string_view> refusals[] = {
      {"bookmarkNames", kInvalidBookmarkName},
      {"category", kInvalidWorkCategory},
      {"seriesId", kSeriesOutsideCategory},
  };
  for (const auto& [key, error] : refusals) {
    SCOPED_TRACE(key);
    auto updated = library->Update("a", changes);
    ASSERT_FALSE(updated);
    EXPECT_EQ(updated.error().message, error);
    EXPECT_EQ(catalogText(), before);
    EXPECT_EQ(json::encode(*library->Summary("a")), summaryBefore);
    // Removing the refusing key lets the next check in the order be reached on the next try.
    changes.erase(key);
  }
  auto updated = library->Update("a", changes);
  ASSERT_TRUE(updated) << updated.error().message;
  EXPECT_EQ(json::encode(*updated), summaryBefore);
  EXPECT_EQ(catalogText(), before);

  // A change set that is no object counts as empty.
  updated = library->Update("a", json::Value::array({1, 2}));
  ASSERT_TRUE(updated) << updated.error().message;
  EXPECT_EQ(json::encode(*updated), summaryBefore);
}

TEST_F(EditsTest, TitleAndFavorite) {
  std::string astral = std::string(199, 'a') + "😀";  // 201 UTF-16 units
  struct Case {
    json::Value changes;
    std::string title;
    bool favorite;
  };
  // Titles are trimmed, then cut to 200 UTF-16 units; a blank or non-text title keeps "原名".
  // Trimming comes first, so 200 'a's padded with spaces survive whole. 199 'a's plus an emoji
  // make 201 units: the cut splits the surrogate pair, and the lone half becomes U+FFFD. With 198
  // 'a's the emoji ends exactly at 200 and is kept. favorite accepts only a boolean.
  const Case cases[] = {
      {{{"title", "  新标题 \n"}}, "新标题", false},
      {{{"title", "　标题　"}}, "标题", false},  // ideographic spaces are white space too
      {{{"title", " \t "}}, "原名", false},
      {{{"title", 9}}, "原名", false},
      {{{"title", std::string(201, 'a')}}, std::string(200, 'a'), false},
      {{{"title", "  " + std::string(200, 'a') + "  "}}, std::string(200, 'a'), false},
      {{{"title", astral}}, std::string(199, 'a') + "\uFFFD", false},
      {{{"title", std::string(198, 'a') + "😀"}}, std::string(198, 'a') + "😀", false},
      {{{"favorite", true}}, "原名", true},
      {{{"favorite", "true"}}, "原名", false},
      {{{"favorite", 1}}, "原名", false},
  };
  json::Value books = json::Value::array();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    books.push_back({{"id", "w" + std::to_string(i)}, {"title", "原名"}, {"category", "书籍"}});
  }
  writeCatalog(books);
  auto library = open();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.changes.dump());
    auto updated = library->Update("w" + std::to_string(i), c.changes);
    ASSERT_TRUE(updated) << updated.error().message;
    EXPECT_EQ(updated->title, c.title);
    EXPECT_EQ(updated->favorite, c.favorite);
    EXPECT_EQ(savedBook(i)["title"], c.title);
    EXPECT_EQ(savedBook(i)["favorite"], c.favorite);
  }
  // Favourite can be taken back.
  auto updated = library->Update("w8", {{"favorite", false}});
  ASSERT_TRUE(updated);
  EXPECT_FALSE(updated->favorite);
}

// Removing works, series

TEST_F(EditsTest, RemoveKeepsTheOthersInOrderAndLeavesFilesAndSeries) {
  // The source file exists so the test can show that Remove leaves it on disk.
  writeText(root + "/books/b/b.pdf", "%PDF");
  writeCatalog(
      {{{"id", "a"}, {"category", "漫画"}},
       {{"id", "b"}, {"category", "漫画"}, {"seriesId", "s-a"}, {"source", "books/b/b.pdf"}},
       {{"id", "c"}, {"category", "书籍"}}},
      {{"series", {series("s-a", "漫画", "Alpha")}}});
  auto library = open();
  auto snapshot = library->Remove("b");
  ASSERT_TRUE(snapshot) << snapshot.error().message;
  ASSERT_EQ(snapshot->books.size(), 2u);
  EXPECT_EQ(snapshot->books[0].id, "a");
  EXPECT_EQ(snapshot->books[1].id, "c");
  ASSERT_EQ(snapshot->series.size(), 1u);
  EXPECT_EQ(snapshot->series[0].id, "s-a");
  EXPECT_EQ(readText(root + "/books/b/b.pdf"), "%PDF");
  EXPECT_FALSE(library->HasBook("b"));

  json::Value saved = savedCatalog();
  ASSERT_EQ(saved["books"].size(), 2u);
  EXPECT_EQ(saved["books"][0]["id"], "a");
  EXPECT_EQ(saved["books"][1]["id"], "c");
  EXPECT_EQ(saved["series"].size(), 1u);

  // The removed work is gone, so a second removal fails.
  EXPECT_EQ(library->Remove("b").error().message, kBookNotFound);
}

TEST_F(EditsTest, AddSeriesFindsOrCreatesByCleanedName) {
  auto library = open();
  // The name is trimmed. The id is "series-" followed by 36 hex digits and hyphens.
  auto added = library->AddSeries("漫画", "  海贼王  ");
  ASSERT_TRUE(added) << added.error().message;
  ASSERT_EQ(added->series.size(), 1u);
  Series first = added->series[0];
  EXPECT_EQ(first.name, "海贼王");
  EXPECT_EQ(first.category, "漫画");
  EXPECT_THAT(first.id, MatchesRegex("series-[0-9a-f-]{36}"));

  // The same cleaned name in the same category returns the existing series instead of adding one.
  added = library->AddSeries("漫画", "海贼王");
  ASSERT_TRUE(added);
  ASSERT_EQ(added->series.size(), 1u);
  EXPECT_EQ(added->series[0].id, first.id);

  // The same name in another category is a separate series, appended after the first.
  added = library->AddSeries("杂志", "海贼王");
  ASSERT_TRUE(added);
  ASSERT_EQ(added->series.size(), 2u);
  EXPECT_EQ(added->series[1].category, "杂志");

  json::Value saved = savedCatalog()["series"];
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[0], series(first.id.c_str(), "漫画", "海贼王"));

  std::string before = catalogText();
  // Refused: a category outside the three, a blank name, and a reserved name. None of them touches
  // the catalog.
  EXPECT_EQ(library->AddSeries("小说", "x").error().message, kInvalidCategory);
  EXPECT_EQ(library->AddSeries("漫画", "  ").error().message, kInvalidSeriesName);
  EXPECT_EQ(library->AddSeries("漫画", "未分系列").error().message, kInvalidSeriesName);
  EXPECT_EQ(catalogText(), before);
}

TEST_F(EditsTest, RenameSeriesChecksOtherSeriesOfTheCategoryOnly) {
  writeCatalog(json::Value::array(),
               {{"series",
                 {series("s-a", "漫画", "Alpha"), series("s-b", "漫画", "Beta"),
                  series("s-c", "书籍", "Gamma")}}});
  auto library = open();
  struct Case {
    const char* id;
    std::string name;
    std::string error;  // empty: renamed
    std::string stored;
  };
  // Rows run in sequence on s-a, each starting from the name the previous row left. A case-only
  // change to its own name is stored as given, while full-width Latin is stored as plain "Alpha".
  // Names are compared ignoring case, width and surrounding space, but only against the other
  // series of 漫画. So "beta" and " Ｂｅｔａ " clash with Beta, while Gamma, taken only in 书籍, is
  // allowed. Inner runs of space collapse to one.
  const Case cases[] = {
      {"s-a", "ALPHA", "", "ALPHA"},  // only its own case changes
      {"s-a", "Ａｌｐｈａ", "", "Alpha"},
      {"s-a", "beta", std::string(kDuplicateSeries), ""},
      {"s-a", " Ｂｅｔａ ", std::string(kDuplicateSeries), ""},
      {"s-a", "Gamma", "", "Gamma"},  // taken in another category only
      {"s-a", "  New   Name ", "", "New Name"},
      {"s-zzz", "Other", std::string(kSeriesNotFound), ""},
      {"s-a", "", std::string(kInvalidSeriesName), ""},
      {"s-a", "全部子分类", std::string(kInvalidSeriesName), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string before = catalogText();
    auto renamed = library->RenameSeries(c.id, c.name);
    if (!c.error.empty()) {
      ASSERT_FALSE(renamed);
      EXPECT_EQ(renamed.error().message, c.error);
      EXPECT_EQ(catalogText(), before);
      continue;
    }
    ASSERT_TRUE(renamed) << renamed.error().message;
    // Renaming keeps the list order and the series' category.
    ASSERT_EQ(renamed->series.size(), 3u);
    EXPECT_EQ(renamed->series[0].id, "s-a");
    EXPECT_EQ(renamed->series[0].name, c.stored);
    EXPECT_EQ(renamed->series[0].category, "漫画");
    EXPECT_EQ(savedCatalog()["series"][0]["name"], c.stored);
  }
}

TEST_F(EditsTest, RemoveSeriesLeavesItsWorksInTheirCategory) {
  // Works a and c share s-a, which is removed below; b is in s-b.
  writeCatalog({{{"id", "a"}, {"category", "漫画"}, {"seriesId", "s-a"}},
                {{"id", "b"}, {"category", "漫画"}, {"seriesId", "s-b"}},
                {{"id", "c"}, {"category", "漫画"}, {"seriesId", "s-a"}}},
               {{"series", {series("s-a", "漫画", "Alpha"), series("s-b", "漫画", "Beta")}}});
  auto library = open();
  auto snapshot = library->RemoveSeries("s-a");
  ASSERT_TRUE(snapshot) << snapshot.error().message;
  ASSERT_EQ(snapshot->series.size(), 1u);
  EXPECT_EQ(snapshot->series[0].id, "s-b");
  ASSERT_EQ(snapshot->books.size(), 3u);
  // Works a and c keep 漫画 but lose their series. The saved seriesId becomes null rather than being
  // removed.
  for (std::size_t i : {0u, 2u}) {
    EXPECT_EQ(snapshot->books[i].seriesId, std::nullopt);
    EXPECT_EQ(snapshot->books[i].seriesName, "");
    EXPECT_EQ(snapshot->books[i].category, "漫画");
  }
  EXPECT_EQ(snapshot->books[1].seriesId, "s-b");

  json::Value saved = savedCatalog();
  EXPECT_TRUE(saved["books"][0]["seriesId"].is_null());
  EXPECT_EQ(saved["books"][1]["seriesId"], "s-b");
  EXPECT_EQ(saved["series"].size(), 1u);

  // The removed series is gone, so a second removal fails with kSeriesNotFound.
  EXPECT_EQ(library->RemoveSeries("s-a").error().message, kSeriesNotFound);
}

// Settings

TEST_F(EditsTest, SettingsAcceptKnownThemesAndClampTheFontSize) {
  auto library = open();
  struct Case {
    json::Value changes;
    std::string theme;
    double fontSize;
  };
  // Applied in order: each row starts from the one before.
  const Case cases[] = {
      {{{"theme", "night"}}, "night", 19},
      {{{"theme", "Night"}}, "night", 19},
      {{{"theme", "sepia"}}, "night", 19},
      {{{"theme", 1}}, "night", 19},
      {{{"fontSize", 12.5}}, "night", 14},
      {{{"fontSize", 31}}, "night", 30},
      {{{"fontSize", 17.5}}, "night", 17.5},
      {{{"fontSize", "20"}}, "night", 17.5},
      {{{"fontSize", nullptr}}, "night", 17.5},
      {{{"fontSize", kInfinity}}, "night", 17.5},
      {{{"theme", "paper"}, {"fontSize", -1}}, "paper", 14},
  };
  // The first row shows the starting font size is 19. night and paper are accepted; sepia and a
  // non-text theme leave the theme as it was. Font sizes clamp to the range 14 to 30, so 12.5
  // becomes 14, 31 becomes 30 and -1 becomes 14, while 17.5 is kept. A text, null or infinite size
  // changes nothing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.changes.dump());
    auto snapshot = library->Settings(c.changes);
    ASSERT_TRUE(snapshot) << snapshot.error().message;
    EXPECT_EQ(snapshot->settings.theme, c.theme);
    EXPECT_EQ(snapshot->settings.fontSize, c.fontSize);
    json::Value saved = savedCatalog()["settings"];
    EXPECT_EQ(saved["theme"], c.theme);
    EXPECT_EQ(saved["fontSize"].get<double>(), c.fontSize);
  }
}

// Covers

TEST_F(EditsTest, SaveCoverStoresTheDecodedImageAsPng) {
  struct Case {
    const char* id;
    std::string dataUrl;
    std::string bytes;
  };
  // 3,999,976 "A"s and two line breaks after the prefix: exactly 4,000,000 units.
  std::string longest = "data:image/png;base64," + std::string(3'999'976, 'A') + "\n\n";
  // The prefix is 22 characters, so 22 + 3,999,976 + 2 = 4,000,000. The 'A's form 999,994 groups
  // of four characters, each decoding to three bytes, which gives 2,999,982 zero bytes.
  ASSERT_EQ(longest.size(), 4'000'000u);
  // Line breaks inside the Base64, both \n and \r\n, are skipped, as the webp row shows. The
  // decoded bytes are stored exactly as they are, JPEG and WebP included, even though the file is
  // named .png.
  const Case cases[] = {
      {"png",
       "data:image/png;base64,iVBORw0KGgoAAQ==", std::string("\x89PNG\r\n\x1a\n\x00\x01", 10)},
      {"jpeg", "data:image/jpeg;base64,/9j/4AAQSkZJRgA=",
       std::string("\xff\xd8\xff\xe0\x00\x10JFIF\x00", 11)},
      {"webp", "data:image/webp;base64,UklGRiQA\r\nAABXRUJQ\nVlA4IA==\n",
       std::string("RIFF\x24\x00\x00\x00WEBPVP8 ", 16)},
      {"longest", longest, std::string(2'999'982, '\0')},
  };
  json::Value books = json::Value::array();
  for (const Case& c : cases) {
    // A cover of another origin is replaced.
    books.push_back({{"id", c.id},
                     {"category", "书籍"},
                     {"coverFile", "/elsewhere/old.jpg"},
                     {"coverSource", "upload"}});
  }
  writeCatalog(books);
  auto library = open();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.id);
    std::string id = c.id;
    auto summary = library->SaveCover(id, c.dataUrl);
    ASSERT_TRUE(summary) << summary.error().message;
    EXPECT_EQ(summary->cover, "/__vellora/book/" + id + "/cover");
    // The cover goes to <id>-cover.png in the work's folder with mode 0644. The catalog records
    // that path relative to root and sets coverSource to "first-page".
    std::string file = root + "/books/" + id + "/" + id + "-cover.png";
    EXPECT_TRUE(readText(file) == c.bytes);
    EXPECT_EQ(testing::permissionBits(file), 0644u);
    json::Value saved = savedBook(i);
    EXPECT_EQ(saved["coverFile"], "books/" + id + "/" + id + "-cover.png");
    EXPECT_EQ(saved["coverSource"], "first-page");
    EXPECT_EQ(*library->AssetPath(id, "cover"), file);
  }
  // A fresh library finds the covers where they were saved.
  auto reopened = open();
  EXPECT_EQ(reopened->Summary("png")->cover, "/__vellora/book/png/cover");
  EXPECT_EQ(*reopened->AssetPath("png", "cover"), root + "/books/png/png-cover.png");
}

TEST_F(EditsTest, SaveCoverRefusesAnythingButAPngJpegOrWebpDataUrl) {
  writeCatalog({{{"id", "a"}, {"category", "书籍"}}});
  auto library = open();
  std::string before = catalogText();
  // Refused: other media types, "jpg", upper case, a leading space, a missing "data:" or
  // ";base64", characters outside Base64, a length that is not whole groups of four, misplaced or
  // excess padding, a space, one unit over 4,000,000, ten million units, and the empty text.
  const std::string cases[] = {
      "data:image/gif;base64,R0lGODlh",
      "data:image/jpg;base64,/9j/4AAQSkZJRgA=",
      "data:image/svg+xml;base64,PHN2Zz4=",
      "DATA:IMAGE/PNG;base64,iVBORw0KGgoAAQ==",
      " data:image/png;base64,iVBORw0KGgoAAQ==",
      "image/png;base64,iVBORw0KGgoAAQ==",
      "data:image/png,iVBORw0KGgoAAQ==",
      "data:image/png;base64,@@@@",
      "data:image/png;base64,iVBORw0KGgo",        // not padded to whole groups
      "data:image/png;base64,iVBO=w0KGgoAAQ==",   // padding in the middle
      "data:image/png;base64,iVBORw0K GgoAAQ==",  // only line breaks are skipped
      "data:image/png;base64,iVBORw0KGgoAAQ===",  // three padding characters
      // Well-formed Base64, but one unit over the limit and then ten megabytes of it.
      "data:image/png;base64," + std::string(3'999'976, 'A') + "\n\n\n",
      "data:image/png;base64," + std::string(10'000'000, 'A'),
      "",
  };
  for (const std::string& dataUrl : cases) {
    SCOPED_TRACE(dataUrl.substr(0, 60));
    auto summary = library->SaveCover("a", dataUrl);
    ASSERT_FALSE(summary);
    EXPECT_EQ(summary.error().message, kInvalidCover);
    // A refused cover creates no work folder and leaves the catalog text and the summary's cover
    // unchanged.
    EXPECT_FALSE(fs::exists(root + "/books/a"));
    EXPECT_EQ(catalogText(), before);
  }
  EXPECT_EQ(library->Summary("a")->cover, std::nullopt);
}

// Translations

TEST_F(EditsTest, TranslationMustFitTheWork) {
  struct Case {
    const char* name;
    bool image;  // a 12-page image work, else a PDF
    std::vector<TaskResultPage> pages;
    bool fits;
  };
  auto renumbered = [](std::vector<std::int64_t> numbers) {
    std::vector<TaskResultPage> pages;
    // Every page gets one entry; only the numbers vary, to test the numbering rule alone.
    for (auto n : numbers) pages.push_back({.number = n, .entries = std::vector{entry("x")}});
    return pages;
  };
  auto withPage2 = [](std::optional<std::vector<Entry>> entries) {
    auto pages = numberedPages(3);
    pages[1].entries = std::move(entries);
    return pages;
  };
  // An image work needs exactly its own page count (12). A document takes from 1 to 1000 pages.
  // Numbers must run 1, 2, 3 and so on, in order. A null entries list is refused, while an empty
  // list is accepted.
  const Case cases[] = {
      {"image work, same count", true, numberedPages(12), true},
      {"image work, one page short", true, numberedPages(11), false},
      {"image work, one page over", true, numberedPages(13), false},
      {"document, one page", false, numberedPages(1), true},
      {"document, 1000 pages", false, numberedPages(1000), true},
      {"document, 1001 pages", false, numberedPages(1001), false},
      {"document, no pages", false, {}, false},
      {"numbered 1, 3, 2", false, renumbered({1, 3, 2}), false},
      {"numbered from 0", false, renumbered({0, 1, 2}), false},
      {"null entries", false, withPage2(std::nullopt), false},
      {"empty entries", false, withPage2(std::vector<Entry>{}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Wiping root gives each row a fresh library with no translation files left from the row
    // before.
    fs::remove_all(root);
    writeCatalog(json::Value::array(
        {c.image ? imageWork("w", 12)
                 : json::Value{{"id", "w"}, {"format", "PDF"}, {"category", "书籍"}}}));
    auto library = open();
    std::string before = catalogText();
    // 77 is the task number, which the work records as translationTask.
    auto stored = library->ApplyTranslation("w", c.pages, 77);
    if (!c.fits) {
      ASSERT_FALSE(stored);
      EXPECT_EQ(stored.error().message, kTranslationMismatch);
      EXPECT_EQ(catalogText(), before);
      EXPECT_TRUE(translationFiles("w").empty());
      EXPECT_EQ(library->Detail("w")->translationPages.size(), 0u);
      continue;
    }
    ASSERT_TRUE(stored) << stored.error().message;
    EXPECT_EQ(library->Detail("w")->translationPages.size(), c.pages.size());
    EXPECT_EQ(savedBook(0)["translationTask"], 77);
    EXPECT_EQ(translationFiles("w").size(), 1u);
  }
}

TEST_F(EditsTest, SecondTranslationMergesAndReplacesTheIndex) {
  writeCatalog({{{"id", "doc"}, {"format", "PDF"}, {"category", "书籍"}}});
  auto library = open();
  // The first result has five pages, all with entries.
  ASSERT_TRUE(library->ApplyTranslation("doc", numberedPages(5, "first-"), 101));
  auto firstFiles = translationFiles("doc");
  ASSERT_EQ(firstFiles.size(), 1u);
  EXPECT_THAT(firstFiles[0], MatchesRegex("translation-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-"
                                          "[0-9a-f]{4}-[0-9a-f]{12}\\.json"));
  EXPECT_EQ(savedBook(0)["translationIndex"], "books/doc/" + firstFiles[0]);

  // Pages 2, 4 and 6 come back empty: 2 and 4 keep the first result, 6 has nothing to keep.
  auto second = numberedPages(6, "second-");
  for (std::size_t k : {1u, 3u, 5u}) second[k].entries = std::vector<Entry>{};
  // Larger than 2^31, so the saved translationTask must hold a 64-bit value.
  const std::int64_t task = 5'000'000'000;
  auto stored = library->ApplyTranslation("doc", second, task);
  ASSERT_TRUE(stored) << stored.error().message;

  const std::string merged =
      R"([{"number":1,"entries":[{"original":"second-1","translated":"second-1!"}]},)"
      R"({"number":2,"entries":[{"original":"first-2","translated":"first-2!"}]},)"
      R"({"number":3,"entries":[{"original":"second-3","translated":"second-3!"}]},)"
      R"({"number":4,"entries":[{"original":"first-4","translated":"first-4!"}]},)"
      R"({"number":5,"entries":[{"original":"second-5","translated":"second-5!"}]},)"
      R"({"number":6,"entries":[]}])";
  // Only one translation file remains. It has a new name, and the work's translationIndex points
  // at it.
  auto files = translationFiles("doc");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_NE(files[0], firstFiles[0]);
  EXPECT_EQ(readText(root + "/books/doc/" + files[0]), merged);
  json::Value saved = savedBook(0);
  EXPECT_EQ(saved["translationIndex"], "books/doc/" + files[0]);
  EXPECT_EQ(saved["translationTask"], task);
  EXPECT_EQ(json::encode(library->Detail("doc")->translationPages), merged);

  // A reopened library reads the merged file back unchanged.
  auto reopened = open();
  EXPECT_EQ(json::encode(reopened->Detail("doc")->translationPages), merged);
}

TEST_F(EditsTest, StoredTranslationShowsOnTheImageWorkPages) {
  json::Value work = imageWork("img", 2);
  // Replaces the index imageWork wrote, giving each page entries of its own.
  writeText(
      root + "/books/img/pages.json",
      R"({"directory": "/scans/img", "pages": [)"
      R"({"path": "1.png", "number": 1, "entries": [{"original": "own", "translated": "自"}]},)"
      R"({"path": "2.png", "number": 2, "entries": [{"original": "own", "translated": "自"}]}]})");
  writeCatalog(json::Value::array({work}));
  auto library = open();
  std::vector<TaskResultPage> pages = numberedPages(2);
  pages[1].entries = std::vector<Entry>{};  // an empty translated page hides the page's own text
  ASSERT_TRUE(library->ApplyTranslation("img", pages, 1));
  auto detail = library->Detail("img");
  ASSERT_TRUE(detail);
  ASSERT_TRUE(detail->pages);
  ASSERT_EQ(detail->pages->size(), 2u);
  // The stored translation's entries take the place of the page's own.
  EXPECT_EQ(json::encode((*detail->pages)[0].entries), R"([{"original":"t1","translated":"t1!"}])");
  EXPECT_EQ(json::encode((*detail->pages)[1].entries), "[]");
}

}  // namespace
}  // namespace vellora::library
