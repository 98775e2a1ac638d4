/*
 * Exercises the bookshelf library against a throwaway data folder: each test writes a catalog or
 * index files under a temporary root, builds a library with Library::New, calls Initialize, and
 * then inspects the returned snapshot, the catalog text left on disk, any recovery copies, or the
 * in-memory state reached through LibraryInternals. The fixture gives every test its own root and
 * catalog path, and tests that loop over cases wipe the root before each case so earlier files
 * cannot leak into later ones. Together the tests pin down load and validation errors, the exact
 * written form of the catalog and page indexes, path resolution relative to each work's folder,
 * series lookup, and catalogs that must still load after interrupted runs.
 */
#include "library/library.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "common/files.h"
#include "common/text.h"
#include "test_support.h"

namespace vellora::library {

// The inner operations that import and edits will drive, reached here before those exist.
struct LibraryInternals {
  // Hands out the loaded state by reference, so tests can push or clear books and then save or
  // reopen to see how that state is written and read back.
  static libraryDiskState& state(Library& library) { return library.state; }
  // Writes the book's page index file; the tests show it also sets book.pageIndex to the index's
  // catalog-relative path, which is why the book is taken by non-const reference.
  static Status writeIndex(Library& library, StoredBook& book) { return library.writeIndex(book); }
  // Calls saveLocked directly, writing the current in-memory state to library.json; tests use it
  // right after changing state by hand.
  static Status save(Library& library) { return library.saveLocked(); }
  static Result<Series> ensureSeries(Library& library, std::string_view category,
                                     std::string_view name) {
    // Returns the existing series whose normalised name matches within the category, or a newly
    // created one, or an error for an unknown category or a rejected name.
    return library.ensureSeriesLocked(category, name);
  }
};

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::readText;
using testing::TempDir;
using testing::writeText;

// Exact text the first start must write: two-space indentation, keys in this order, the three
// default categories, default settings and initialized set. It is compared byte for byte, so any
// change to the writer's layout fails the first test.
constexpr std::string_view kEmptyCatalog = R"({
  "version": 3,
  "books": [],
  "categories": [
    "杂志",
    "漫画",
    "书籍"
  ],
  "series": [],
  "settings": {
    "theme": "paper",
    "fontSize": 19
  },
  "initialized": true
})";

// Each test gets a fresh TempDir, and root sits two folders below it, so a first start must also
// create the missing parent folders.
class LibraryTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string root = dir / "data/bookshelf";
  std::string catalogPath = root + "/library.json";

  // Only constructs the library for root with the standard book prefix; nothing is read or written
  // until Initialize is called.
  std::unique_ptr<Library> create() {
    auto created = Library::New(root, testing::kBookPrefix);
    EXPECT_TRUE(created) << created.error().message;
    return std::move(*created);
  }

  // A library initialised from whatever is on disk; fails the test when that does not work.
  std::unique_ptr<Library> open() {
    auto library = create();
    // Initialize loads or creates the catalog and returns a snapshot; a failure is recorded with
    // EXPECT, so the library is still returned and the test carries on.
    auto snapshot = library->Initialize("");
    EXPECT_TRUE(snapshot) << snapshot.error().message;
    return library;
  }

  void writeCatalog(std::string_view text) { writeText(catalogPath, text); }

  // Parses the catalog as it now stands on disk, so checks see what was written rather than what
  // is held in memory.
  json::Value savedCatalog() { return json::Value::parse(readText(catalogPath)); }

  // Collects the files beside the catalog whose names start with the recovery prefix, returning
  // empty when root does not exist yet because iterating a missing folder would throw.
  std::vector<std::string> recoveryCopies() {
    std::vector<std::string> copies;
    if (!fs::exists(root)) return copies;
    for (const auto& entry : fs::directory_iterator(root)) {
      std::string name = entry.path().filename().string();
      if (name.starts_with("library.json.recovery-")) copies.push_back(entry.path().string());
    }
    return copies;
  }
};

// A catalog holding the given works, written the way the library writes it.
std::string catalogWith(const json::Value& books,
                        const json::Value& extra = json::Value::object()) {
  // Starts from version 3 with the default categories; extra is merged over it with update, so it
  // can add keys such as series or settings and can also replace books, categories or version.
  json::Value catalog = {
      {"version", 3}, {"books", books}, {"categories", {"杂志", "漫画", "书籍"}}};
  catalog.update(extra);
  return catalog.dump(2);
}

TEST_F(LibraryTest, FirstStartCreatesTheRootAndTheDefaultCatalog) {
  auto library = create();
  EXPECT_FALSE(fs::exists(root));  // creation touches nothing on disk
  auto snapshot = library->Initialize("");
  ASSERT_TRUE(snapshot);
  // Byte-for-byte comparison, so key order, indentation and the trailing lack of a newline all
  // matter.
  EXPECT_EQ(readText(catalogPath), kEmptyCatalog);
  // 0644 means owner read and write, group and others read only.
  EXPECT_EQ(testing::permissionBits(catalogPath), 0644u);
  EXPECT_EQ(snapshot->storagePath, root);
  EXPECT_THAT(snapshot->categories, ElementsAre("杂志", "漫画", "书籍"));
  // The snapshot encodes compactly with storagePath appended last, and it reports the absolute
  // root.
  EXPECT_EQ(json::encode(library->Snapshot()),
            R"({"books":[],"categories":["杂志","漫画","书籍"],"series":[],)"
            R"("settings":{"theme":"paper","fontSize":19},"storagePath":")" +
                root + "\"}");
}

TEST_F(LibraryTest, StartRewritesTheCatalogOnlyWhenItsTextWouldChange) {
  writeCatalog(catalogWith(json::Value::array({{{"id", "a"}, {"title", "A"}, {"format", "PDF"}}})));
  // The handwritten catalog lacks settings, series and initialized, so this first open rewrites it
  // into canonical form.
  open();  // written in the library's own form
  struct stat before {};
  ASSERT_EQ(::stat(catalogPath.c_str(), &before), 0);
  std::string written = readText(catalogPath);

  // The text on disk is already canonical, so this open must leave the file alone; the inode
  // comparison below detects a replace-by-rename even when the bytes match.
  open();
  struct stat after {};
  ASSERT_EQ(::stat(catalogPath.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);  // an atomic write would have replaced the file
  EXPECT_EQ(readText(catalogPath), written);

  // A compact dump carries the same records but different spacing, so the text changes and the
  // open must rewrite it back to exactly the canonical form.
  writeCatalog(json::Value::parse(written).dump());  // same records, other spacing
  open();
  EXPECT_EQ(readText(catalogPath), written);
}

// The working directory is restored before any assertion, because a failing ASSERT returns early
// and would otherwise leave the whole test process in the temporary folder.
TEST_F(LibraryTest, RootIsMadeAbsoluteAgainstTheWorkingDirectory) {
  fs::path previous = fs::current_path();
  fs::current_path(dir.path());
  // The relative path has a "./" segment and a trailing slash; Root() must come back as the clean
  // absolute root.
  auto library = Library::New("data/./bookshelf/", testing::kBookPrefix);
  fs::current_path(previous);
  ASSERT_TRUE(library);
  EXPECT_EQ((*library)->Root(), root);
}

// Each case writes one catalog and starts a fresh library: loadable variants must succeed, the
// rest must fail with the listed message prefix and leave the catalog untouched.
TEST_F(LibraryTest, LoadCases) {
  struct Case {
    const char* name;
    std::string catalog;
    std::string error;  // empty: loads
    // Whether a recovery copy of the rejected catalog is expected: damaged or ill-typed files get
    // one, while an incompatible version or an invalid id gets none.
    bool backup;
  };
  const std::string unreadable(kUnreadableCatalog);
  const Case cases[] = {
      {"byte-order mark", "\xEF\xBB\xBF" + catalogWith(json::Value::array()), "", false},
      {"unknown keys", catalogWith(json::Value::array(), {{"future", {1, 2}}}), "", false},
      {"books null", R"({"version": 3, "books": null, "categories": []})",
       unreadable + "Invalid library", true},
      {"categories missing", R"({"version": 3, "books": []})", unreadable + "Invalid library",
       true},
      {"version 2", R"({"version": 2, "books": [], "categories": []})",
       std::string(kIncompatibleCatalog), false},
      {"version missing", R"({"books": [], "categories": []})", std::string(kIncompatibleCatalog),
       false},
      {"not JSON", "{\"version\": 3,", unreadable + "parse error at line 1, column 15", true},
      {"empty file", "", unreadable + "parse error at line 1, column 1", true},
      {"not an object", "[]", unreadable + "expected an object, found an array", true},
      {"wrong type", catalogWith({{{"id", "a"}, {"total", "3"}}}),
       unreadable + "books[0].total: expected an integer, found text", true},
      {"fractional page", catalogWith({{{"id", "a"}, {"page", 1.5}}}),
       unreadable + "books[0].page: expected an integer, found a fractional number", true},
      {"null work", catalogWith({nullptr}), unreadable + "books[0]: expected an object, found null",
       true},
      {"bad settings", catalogWith(json::Value::array(), {{"settings", {{"fontSize", "big"}}}}),
       unreadable + "settings.fontSize: expected a number, found text", true},
      {"id breaking the rule", catalogWith({{{"id", "../escape"}}}), std::string(kInvalidBookId),
       false},
      {"empty id", catalogWith({{{"title", "no id"}}}), std::string(kInvalidBookId), false},
  };
  // Removing root each round keeps recovery copies from earlier cases out of the count below.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root);
    writeCatalog(c.catalog);
    auto result = create()->Initialize("");
    if (c.error.empty()) {
      EXPECT_TRUE(result) << result.error().message;
      continue;
    }
    ASSERT_FALSE(result);
    // StartsWith, since the messages may carry more detail after the listed prefix.
    EXPECT_THAT(result.error().message, ::testing::StartsWith(c.error));
    // A failed load must not overwrite the catalog, whether or not a copy is made.
    EXPECT_EQ(readText(catalogPath), c.catalog);
    auto copies = recoveryCopies();
    ASSERT_EQ(copies.size(), c.backup ? 1u : 0u);
    if (c.backup) {
      // The copy lives beside the catalog with a 13-digit suffix and holds the rejected text
      // unchanged.
      EXPECT_THAT(copies[0], ::testing::MatchesRegex(".*/library\\.json\\.recovery-[0-9]{13}"));
      EXPECT_EQ(readText(copies[0]), c.catalog);
    }
  }
}

TEST_F(LibraryTest, UnreadableCatalogFailsWithTheReadingErrorAndNoCopy) {
  fs::create_directories(catalogPath);  // a folder cannot be read as a file
  auto result = create()->Initialize("");
  ASSERT_FALSE(result);
  // The reading error is reported with the full path and the system's reason after the
  // unreadable-catalog prefix.
  EXPECT_EQ(result.error().message,
            std::string(kUnreadableCatalog) + "read " + catalogPath + ": Is a directory");
  // Nothing could be read, so there is nothing to preserve and no copy is made.
  EXPECT_TRUE(recoveryCopies().empty());
}

// Null series and bookmarks become empty arrays, while an empty theme and a zero fontSize fall
// back to the defaults paper and 19; initialized is added.
TEST_F(LibraryTest, GapsAreFilledAndSettingsAreNotClamped) {
  writeCatalog(catalogWith({{{"id", "a"}, {"bookmarks", nullptr}}},
                           {{"series", nullptr}, {"settings", {{"theme", ""}, {"fontSize", 0}}}}));
  open();
  json::Value saved = savedCatalog();
  EXPECT_EQ(saved["settings"], (json::Value{{"theme", "paper"}, {"fontSize", 19}}));
  EXPECT_EQ(saved["series"], json::Value::array());
  EXPECT_EQ(saved["books"][0]["bookmarks"], json::Value::array());
  EXPECT_EQ(saved["initialized"], true);

  // A valid but unusual size such as 50.5 is kept as is, neither rounded nor clamped to a range.
  writeCatalog(catalogWith(json::Value::array(),
                           {{"settings", {{"theme", "midnight"}, {"fontSize", 50.5}}}}));
  // The snapshot keeps the fractional size, so fontSize is a floating value rather than an
  // integer.
  auto settings = open()->Snapshot().settings;
  EXPECT_EQ(settings.theme, "midnight");
  EXPECT_EQ(settings.fontSize, 50.5);
}

// One work with every key filled and one nearly empty work, reloaded and saved to check both the
// key order and which keys are dropped.
TEST_F(LibraryTest, WorksRoundTripWithKeysInOrderAndEmptyValuesOmitted) {
  json::Value full = {{"id", "full"},
                      {"title", "三体"},
                      {"author", "本地导入"},
                      {"format", "PDF"},
                      {"category", "书籍"},
                      {"seriesId", "series-1"},
                      {"total", 300},
                      {"page", 12},
                      {"progress", 4},
                      {"favorite", true},
                      {"bookmarks", {12, 3}},
                      {"bookmarkNames", {{"12", "开篇"}}},
                      {"addedAt", "2026-03-01T08:05:09.042Z"},
                      {"lastRead", "2026-03-02T08:05:09.042Z"},
                      {"size", 5000000000},
                      {"source", "books/full/full.pdf"},
                      {"originPath", "/home/u/三体.pdf"},
                      {"coverFile", "books/full/full-cover.png"},
                      {"coverSource", "first-page"},
                      {"translationTask", 0}};
  // Null seriesId, empty bookmarkNames and empty lastRead: the save below omits bookmarkNames and
  // lastRead but keeps seriesId as null and fills the other fields with empty or zero values.
  json::Value sparse = {{"id", "sparse"},
                        {"title", "t"},
                        {"seriesId", nullptr},
                        {"bookmarkNames", json::Value::object()},
                        {"lastRead", ""}};
  writeCatalog(
      catalogWith({full, sparse},
                  {{"series", {{{"id", "series-1"}, {"category", "书籍"}, {"name", "科幻"}}}}}));
  open();

  // nlohmann's ordered_json keeps the file's key order, so this checks the written order too.
  auto saved = nlohmann::ordered_json::parse(readText(catalogPath));
  std::vector<std::string> keys;
  for (const auto& [key, value] : saved["books"][0].items()) keys.push_back(key);
  EXPECT_THAT(keys, ElementsAre("id", "title", "author", "format", "category", "seriesId", "total",
                                "page", "progress", "favorite", "bookmarks", "bookmarkNames",
                                "addedAt", "lastRead", "size", "source", "originPath", "coverFile",
                                "coverSource", "translationTask"));
  // The full work round-trips unchanged, including a size of 5000000000, which is above the 32-bit
  // range of 4294967295, and a translationTask of 0, which is kept even though it is zero.
  EXPECT_EQ(json::Value(saved["books"][0]), full);
  EXPECT_EQ(json::Value(saved["books"][1]), (json::Value{{"id", "sparse"},
                                                         {"title", "t"},
                                                         {"author", ""},
                                                         {"format", ""},
                                                         {"category", ""},
                                                         {"seriesId", nullptr},
                                                         {"total", 0},
                                                         {"page", 0},
                                                         {"progress", 0},
                                                         {"favorite", false},
                                                         {"bookmarks", json::Value::array()},
                                                         {"addedAt", ""},
                                                         {"size", 0}}));
}

// Only paths lying directly inside the work's own books/<id> folder are made absolute against
// root. The others stay exactly as written: b points into a's folder, c contains "..", and d uses
// backslashes.
TEST_F(LibraryTest, BookRelativePathsResolveOnlyForTheirOwnWork) {
  writeCatalog(
      catalogWith({{{"id", "a"}, {"source", "books/a/a.pdf"}, {"coverFile", "books/a/a-cover.png"}},
                   {{"id", "b"}, {"source", "books/a/a.pdf"}},
                   {{"id", "c"}, {"source", "books/c/../c/c.pdf"}},
                   {{"id", "d"}, {"source", "books\\d\\d.pdf"}}}));
  auto library = open();
  const auto& books = LibraryInternals::state(*library).books;
  EXPECT_EQ(books[0].source, root + "/books/a/a.pdf");
  EXPECT_EQ(books[0].coverFile, root + "/books/a/a-cover.png");
  EXPECT_EQ(books[1].source, "books/a/a.pdf");
  EXPECT_EQ(books[2].source, "books/c/../c/c.pdf");
  EXPECT_EQ(books[3].source, "books\\d\\d.pdf");
}

// On save, a path directly inside the work's folder is written relative to root, while anything
// else stays absolute, including the deeper books/nested/sub path.
TEST_F(LibraryTest, SaveStoresPathsInsideTheWorkFolderRelativeAndOthersAbsolute) {
  auto library = open();
  auto& books = LibraryInternals::state(*library).books;
  StoredBook outside{BookFields{.id = "abc"}};
  outside.source = "/media/books/abc.pdf";
  outside.coverFile = root + "/books/abc/abc-cover.png";
  books.push_back(outside);
  StoredBook nested{BookFields{.id = "nested"}};
  nested.source = root + "/books/nested/sub/x.pdf";
  books.push_back(nested);
  ASSERT_TRUE(LibraryInternals::save(*library));
  json::Value saved = savedCatalog();
  EXPECT_EQ(saved["books"][0]["source"], "/media/books/abc.pdf");
  EXPECT_EQ(saved["books"][0]["coverFile"], "books/abc/abc-cover.png");
  EXPECT_EQ(saved["books"][1]["source"], root + "/books/nested/sub/x.pdf");
  // The state in memory keeps absolute paths.
  EXPECT_EQ(books[0].coverFile, root + "/books/abc/abc-cover.png");

  // A space makes the id invalid, so the whole save fails before writing; the file keeps the two
  // works saved earlier.
  books.push_back(StoredBook{BookFields{.id = "bad id"}});
  auto failed = LibraryInternals::save(*library);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, kInvalidBookId);
  EXPECT_EQ(savedCatalog()["books"].size(), 2u);  // nothing written
}

// Covers the layouts the page index can take: all pages in the book folder give a null directory,
// one outside folder is named once, and mixed folders or a relative path drop the directory key
// and keep each full path.
TEST_F(LibraryTest, PageIndexShapesAndLoadingBack) {
  auto library = open();
  std::string bookDir = root + "/books/img";
  std::string outside = dir / "scans";
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    std::string index;
  };
  const Case cases[] = {
      {"in the book folder",
       {bookDir + "/1.png", bookDir + "/2.png"},
       R"({"directory":null,"pages":[{"path":"1.png","number":1},{"path":"2.png","number":2}]})"},
      {"in one outside folder",
       {outside + "/1.png", outside + "/2.png"},
       R"({"directory":")" + outside +
           R"(","pages":[{"path":"1.png","number":1},{"path":"2.png","number":2}]})"},
      {"in two folders",
       {outside + "/1.png", bookDir + "/2.png"},
       R"({"pages":[{"path":")" + outside + R"(/1.png","number":1},{"path":")" + bookDir +
           R"(/2.png","number":2}]})"},
      {"relative first page",
       {"1.png", outside + "/2.png"},
       R"({"pages":[{"path":"1.png","number":1},{"path":")" + outside + R"(/2.png","number":2}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto& books = LibraryInternals::state(*library).books;
    // Clearing first means each case saves, and then reloads, only this one book.
    books.clear();
    StoredBook book{BookFields{.id = "img", .format = "画册"}};
    for (std::size_t i = 0; i < c.paths.size(); ++i) {
      book.pages.push_back(StoredPage{.path = c.paths[i], .number = std::int64_t(i + 1)});
    }
    ASSERT_TRUE(LibraryInternals::writeIndex(*library, book));
    // The index always lands in the book's own folder, books/<id>/pages.json, whatever folders the
    // pages live in.
    EXPECT_EQ(book.pageIndex, "books/img/pages.json");
    EXPECT_EQ(readText(bookDir + "/pages.json"), c.index);
    books.push_back(book);
    ASSERT_TRUE(LibraryInternals::save(*library));

    // Reopening reads both the catalog and the index back, which checks that the shapes written
    // above resolve to the same page paths.
    auto reopened = open();
    const auto& loaded = LibraryInternals::state(*reopened).books.at(0).pages;
    ASSERT_EQ(loaded.size(), c.paths.size());
    for (std::size_t i = 0; i < c.paths.size(); ++i) {
      // A relative path stays relative only when no folder applies: here the book folder does.
      std::string expected = isAbsolute(c.paths[i]) ? c.paths[i] : bookDir + "/" + c.paths[i];
      EXPECT_EQ(loaded[i].path, expected);
    }
  }
}

// Page 1's entries are written into the index, but page 2 is flagged catalogEntries, so only that
// flag is written and its entries are omitted.
TEST_F(LibraryTest, PageEntriesAreKeptUnlessTheyComeFromTheIssueFile) {
  auto library = open();
  // The newline in original must come out JSON-escaped, and the regions must keep their fractional
  // coordinates.
  Entry entry{.original = "Hello\n",
              .translated = "你好",
              .regions = {TranslationRegion{.x = 0.1, .y = 0.25, .width = 0.5, .height = 0}}};
  StoredBook book{BookFields{.id = "issue-1", .format = "画册"}};
  book.pages = {
      StoredPage{.path = "/m/images/1.jpg", .number = 1, .entries = {entry}},
      StoredPage{
          .path = "/m/images/2.jpg", .number = 2, .entries = {entry}, .catalogEntries = true}};
  ASSERT_TRUE(LibraryInternals::writeIndex(*library, book));
  EXPECT_EQ(
      readText(root + "/books/issue-1/pages.json"),
      R"({"directory":"/m/images","pages":[{"path":"1.jpg","number":1,"entries":[)"
      R"({"original":"Hello\n","translated":"你好","regions":[{"x":0.1,"y":0.25,"width":0.5,"height":0}]}]},)"
      R"({"path":"2.jpg","number":2,"catalogEntries":true}]})");
}

// Each case gives a work whose index is missing, misplaced or malformed; the open must fail with
// that error and leave the catalog unchanged.
TEST_F(LibraryTest, IndexFailuresKeepTheLibraryFromOpening) {
  struct Case {
    const char* name;
    json::Value work;
    std::function<void()> prepare;
    std::string error;
  };
  // Expected path of p's page index; the broken-index case writes invalid content to this same
  // path.
  std::string missing = root + "/books/p/pages.json";
  const Case cases[] = {
      {"missing page index",
       {{"id", "p"}, {"pageIndex", "books/p/pages.json"}},
       [] {},
       "open " + missing + ": No such file or directory"},
      {"page index of another work",
       {{"id", "p"}, {"pageIndex", "books/q/pages.json"}},
       [] {},
       std::string(kInvalidIndexPath)},
      {"broken page index",
       {{"id", "p"}, {"pageIndex", "books/p/pages.json"}},
       [&] { writeText(missing, R"({"pages": {}})"); },
       "pages: expected an array, found an object"},
      {"broken translation index",
       {{"id", "p"}, {"translationIndex", "books/p/translation-x.json"}},
       [&] { writeText(root + "/books/p/translation-x.json", R"([{"number": "1"}])"); },
       "[0].number: expected an integer, found text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root);
    writeCatalog(catalogWith(json::Value::array({c.work})));
    // Runs after the catalog is written, so the index files sit inside the root created for this
    // case.
    c.prepare();
    std::string before = readText(catalogPath);
    auto result = create()->Initialize("");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.error);
    // No recovery copy is checked here, only that the catalog text survives the failed open.
    EXPECT_EQ(readText(catalogPath), before);
  }
}

// The page index starts with a byte-order mark, which must be skipped; its relative path joins the
// directory, and an absolute path is used unchanged.
TEST_F(LibraryTest, IndexesLoadWithTheirFolderAndTranslations) {
  writeText(
      root + "/books/p/pages.json",
      "\xEF\xBB\xBF"
      R"({"directory": "/scans/p", "pages": [{"path": "1.png"}, {"path": "/abs/2.png", "number": 2}]})");
  writeText(
      root + "/books/p/translation-1.json",
      R"([{"number": 1, "entries": [{"original": "a", "translated": "b", "regions": [{"x": 0.5, "y": 0, "width": 0.5, "height": 1}]}]}])");
  writeCatalog(catalogWith({{{"id", "p"},
                             {"pageIndex", "books/p/pages.json"},
                             {"translationIndex", "books/p/translation-1.json"}}}));
  auto library = open();
  const StoredBook& book = LibraryInternals::state(*library).books.at(0);
  ASSERT_EQ(book.pages.size(), 2u);
  EXPECT_EQ(book.pages[0].path, "/scans/p/1.png");
  // The first page has no number in the index, and it stays unset rather than defaulting to 1.
  EXPECT_FALSE(book.pages[0].number);
  EXPECT_EQ(book.pages[1].path, "/abs/2.png");
  ASSERT_EQ(book.translationPages.size(), 1u);
  EXPECT_EQ(book.translationPages[0].entries->at(0).regions.at(0).x, 0.5);
  // Loading keeps translationIndex in the rewritten catalog as the same relative path.
  EXPECT_EQ(savedCatalog()["books"][0]["translationIndex"], "books/p/translation-1.json");
}

// img, which has a page index and a first-page cover, gets its cover from page 0; doc, which has
// no index, serves its own cover file; other, whose cover is an upload outside its folder, gets
// none.
TEST_F(LibraryTest, SummariesNameTheSeriesAndOfferOnlyKnownCovers) {
  writeText(root + "/books/img/pages.json", R"({"directory": null, "pages": [{"path": "1.png"}]})");
  writeCatalog(catalogWith(
      {{{"id", "img"},
        {"pageIndex", "books/img/pages.json"},
        {"coverFile", "books/img/img-cover.png"},
        {"coverSource", "first-page"},
        {"seriesId", "series-x"}},
       {{"id", "doc"}, {"coverFile", "books/doc/doc-cover.png"}, {"coverSource", "first-page"}},
       {{"id", "other"},
        {"coverFile", "/elsewhere.png"},
        {"coverSource", "upload"},
        {"seriesId", "gone"}},
       {{"id", "plain"}, {"bookmarks", {3}}, {"bookmarkNames", {{"3", "书签"}}}}},
      {{"series", {{{"id", "series-x"}, {"category", "漫画"}, {"name", "海贼王"}}}}}));
  auto snapshot = open()->Snapshot();
  ASSERT_EQ(snapshot.books.size(), 4u);
  EXPECT_EQ(snapshot.books[0].cover, "/__vellora/book/img/page/0");
  EXPECT_EQ(snapshot.books[0].seriesName, "海贼王");
  EXPECT_EQ(snapshot.books[1].cover, "/__vellora/book/doc/cover");
  EXPECT_EQ(snapshot.books[2].cover, std::nullopt);
  // An unknown seriesId gives an empty seriesName rather than an error.
  EXPECT_EQ(snapshot.books[2].seriesName, "");

  // A bare work encodes every summary field, with null seriesId and cover, while source, lastRead
  // and the other storage keys are left out.
  EXPECT_EQ(json::encode(snapshot.books[3]),
            R"({"id":"plain","title":"","author":"","format":"","category":"","seriesId":null,)"
            R"("seriesName":"","cover":null,"total":0,"page":0,"progress":0,"favorite":false,)"
            R"("bookmarks":[3],"bookmarkNames":{"3":"书签"},"addedAt":"","size":0})");
}

// The prefix "/assets//" loses its doubled slash when joined, and page 0 still gives the cover
// even though the page path is absolute.
TEST_F(LibraryTest, CustomAssetPrefix) {
  writeText(root + "/books/img/pages.json", R"({"pages": [{"path": "/x/1.png"}]})");
  writeCatalog(catalogWith({{{"id", "img"}, {"pageIndex", "books/img/pages.json"}}}));
  auto library = Library::New(root, "/assets//");
  ASSERT_TRUE(library);
  auto snapshot = (*library)->Initialize("");
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->books[0].cover, "/assets/img/page/0");
}

TEST_F(LibraryTest, EnsureSeriesFindsByNormalisedNameWithinItsCategory) {
  auto library = open();
  // Full-width letters are normalised, so the stored name is plain ASCII ABC, and the id is
  // "series-" followed by 36 hex digits and dashes.
  auto created = LibraryInternals::ensureSeries(*library, "漫画", "ＡＢＣ");
  ASSERT_TRUE(created);
  EXPECT_EQ(created->name, "ABC");
  EXPECT_THAT(created->id, ::testing::MatchesRegex("series-[0-9a-f-]{36}"));

  // Spaces are trimmed and case is ignored when matching, so this finds the same series and keeps
  // its stored name ABC.
  auto again = LibraryInternals::ensureSeries(*library, "漫画", " abc ");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->id, created->id);
  EXPECT_EQ(again->name, "ABC");

  // The same name in another category makes a second series, leaving two in state.
  auto elsewhere = LibraryInternals::ensureSeries(*library, "杂志", "abc");
  ASSERT_TRUE(elsewhere);
  EXPECT_NE(elsewhere->id, created->id);
  EXPECT_EQ(LibraryInternals::state(*library).series.size(), 2u);

  // A category outside the catalog's list, and the name in the next call, are rejected with their
  // own error messages.
  EXPECT_EQ(LibraryInternals::ensureSeries(*library, "小说", "abc").error().message,
            kInvalidCategory);
  EXPECT_EQ(LibraryInternals::ensureSeries(*library, "漫画", "全部系列").error().message,
            kInvalidSeriesName);
}

// The title and originPath hold bytes that are not valid UTF-8; saving must still produce valid
// UTF-8 text, and on reload the bad byte reads back as U+FFFD.
TEST_F(LibraryTest, FileNamesThatAreNotUtf8NeverCorruptTheCatalog) {
  auto library = open();
  StoredBook raw{BookFields{.id = "raw", .title = "bad\xFF name"}};
  raw.originPath = "/media/\xC3(.pdf";
  LibraryInternals::state(*library).books.push_back(raw);
  ASSERT_TRUE(LibraryInternals::save(*library));
  std::string text = readText(catalogPath);
  EXPECT_TRUE(isValidUtf8(text));
  auto reopened = open();
  EXPECT_EQ(LibraryInternals::state(*reopened).books[0].title, "bad\uFFFD name");
}

TEST_F(LibraryTest, KillDuringSavesLeavesALoadableCatalog) {
  json::Value books = json::Value::array();
  // 3000 works with long paths make each open slow enough to be interrupted partway through its
  // catalog write.
  for (int i = 0; i < 3000; ++i) {
    books.push_back(
        {{"id", "work-" + std::to_string(i)},
         {"title", "作品 " + std::to_string(i)},
         {"source", "/media/library/some/long/folder/name/work-" + std::to_string(i) + ".pdf"}});
  }
  writeCatalog(catalogWith(books));
  // The first callback opens the library and so may rewrite the catalog; the second requires that
  // every interrupted run still leaves a catalog that loads with all 3000 works.
  testing::killRepeatedly(
      15, [&](long) { (void)Library::New(root, testing::kBookPrefix).value()->Initialize(""); },
      [&] {
        auto snapshot = create()->Initialize("");
        ASSERT_TRUE(snapshot) << snapshot.error().message;
        ASSERT_EQ(snapshot->books.size(), 3000u);
      });
  // No recovery copy means no interrupted run ever left a catalog that failed to load.
  EXPECT_TRUE(recoveryCopies().empty());
}

}  // namespace
}  // namespace vellora::library
