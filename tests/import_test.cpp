#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <limits>
#include <optional>
#include <random>
#include <set>

#include "library/issue_catalog.h"
#include "library/library.h"
#include "test_support.h"

namespace vellora::library {

struct LibraryInternals {
  static libraryDiskState& state(Library& library) { return library.state; }
};

namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using testing::readText;
using ::testing::StartsWith;
using testing::TempDir;
using testing::writeText;

constexpr const char* kUuid = "[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}";
constexpr const char* kTimestamp =
    "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z";

ImportOptions optionsFrom(std::string_view text) {
  auto decoded = json::decodeAs<ImportOptions>(json::Value::parse(text));
  EXPECT_TRUE(decoded) << text;
  return decoded.value_or(ImportOptions{});
}

// Issue files as the other tool writes them

json::Value region(std::string id, std::string original, std::string translated,
                   std::string group = "") {
  return {{"id", id},
          {"groupId", group},
          {"originalText", original},
          {"translatedText", translated},
          {"x", 250},
          {"y", 375},
          {"width", 250},
          {"height", 375}};
}

json::Value page(std::int64_t number, std::string imagePath,
                 json::Value regions = json::Value::array()) {
  return {{"pageNumber", number},
          {"imagePath", imagePath},
          {"width", 1000},
          {"height", 1500},
          {"regions", regions}};
}

json::Value issue(std::string id, json::Value pages, std::string magazineId = "natgeo",
                  std::string magazineName = "National Geographic",
                  std::string title = "National Geographic 2024年5月") {
  return {{"id", id},
          {"title", title},
          {"magazine", {{"id", magazineId}, {"name", magazineName}}},
          {"pages", pages}};
}

std::string writeIssue(const std::string& catalog, const std::string& file,
                       const json::Value& record) {
  std::string path = catalog + "/issues/" + file;
  writeText(path, record.dump());
  return path;
}

std::string writeImage(const std::string& catalog, const std::string& magazine,
                       const std::string& issueId, const std::string& name) {
  std::string path = catalog + "/images/" + magazine + "/" + issueId + "/" + name;
  writeText(path, "image");
  return path;
}

void setModified(const std::string& path, time_t seconds, long nanos) {
  timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class ImportTest : public ::testing::Test {
 protected:
  TempDir dir;
  // Import resolves links, so expected paths are built from the resolved temporary folder.
  std::string base = fs::canonical(dir.path()).string();
  std::string root = base + "/library";
  std::string catalogPath = root + "/library.json";
  std::unique_ptr<Library> library;

  void SetUp() override { library = open(); }

  std::unique_ptr<Library> open(const std::string& catalogDir = "") {
    auto created = Library::New(root, testing::kBookPrefix);
    EXPECT_TRUE(created) << created.error().message;
    auto snapshot = (*created)->Initialize(catalogDir);
    EXPECT_TRUE(snapshot) << snapshot.error().message;
    return std::move(*created);
  }

  ImportResult import(const std::vector<std::string>& paths, const ImportOptions& options = {}) {
    auto result = library->ImportPaths(paths, options);
    EXPECT_TRUE(result) << result.error().message;
    return result ? std::move(*result) : ImportResult{};
  }

  // A file below the test folder with the given bytes; its full path back.
  std::string put(const std::string& relative, std::string_view bytes = "bytes") {
    std::string path = base + "/" + relative;
    writeText(path, bytes);
    return path;
  }

  std::vector<StoredBook>& books() { return LibraryInternals::state(*library).books; }

  std::vector<std::string> titles() {
    std::vector<std::string> out;
    for (const StoredBook& book : books()) out.push_back(book.title);
    return out;
  }

  json::Value saved() { return json::Value::parse(readText(catalogPath)); }

  // The names in a folder; none when it does not exist.
  static std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code missing;
    for (const auto& entry : fs::directory_iterator(folder, missing)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }
};

// Import options

TEST(ImportOptionsTest, DecodingKeepsAbsentNullAndTextSeriesApart) {
  struct Case {
    const char* json;
    std::string category;
    bool hasSeries;
    std::optional<std::string> series;
  };
  const Case cases[] = {
      {"{}", "", false, std::nullopt},
      {R"({"category": null, "seriesId": null})", "", true, std::nullopt},
      {R"({"category": "漫画", "seriesId": "series-1", "other": [1]})", "漫画", true, "series-1"},
      {R"({"seriesId": ""})", "", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    ImportOptions options = optionsFrom(c.json);
    EXPECT_EQ(options.Category, c.category);
    EXPECT_EQ(options.HasSeriesID, c.hasSeries);
    EXPECT_EQ(options.SeriesID, c.series);
  }
  for (const char* bad : {R"({"category": 3})", R"({"category": ["漫画"]})", R"({"seriesId": 7})",
                          R"({"seriesId": false})", "[]"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(json::decodeAs<ImportOptions>(json::Value::parse(bad)));
  }
}

TEST_F(ImportTest, OptionsChooseTheCategoryAndSeries) {
  // "07" names no series, so the automatic rule falls back to the folder's name.
  std::string comics = base + "/One Piece";
  put("One Piece/07.cbz");
  const Series existing{.id = "series-comic", .category = "漫画", .name = "海贼王"};
  struct Case {
    const char* options;
    std::string category;
    std::optional<std::string> seriesName;  // none: the work has no series
    std::size_t seriesCount;
  };
  const Case cases[] = {
      {"{}", "漫画", "One Piece", 2},
      {R"({"seriesId": null})", "漫画", std::nullopt, 1},
      {R"({"category": "书籍"})", "书籍", std::nullopt, 1},
      {R"({"category": "漫画", "seriesId": "series-comic"})", "漫画", "海贼王", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    fs::remove_all(root);
    library = open();
    LibraryInternals::state(*library).series.push_back(existing);
    ImportResult result = import({comics}, optionsFrom(c.options));
    EXPECT_EQ(result.result.added, 1);
    ASSERT_EQ(result.snapshot.books.size(), 1u);
    const BookSummary& work = result.snapshot.books[0];
    EXPECT_EQ(work.title, "07");
    EXPECT_EQ(work.format, "CBZ");
    EXPECT_EQ(work.category, c.category);
    EXPECT_EQ(work.seriesId.has_value(), c.seriesName.has_value());
    EXPECT_EQ(work.seriesName, c.seriesName.value_or(""));
    ASSERT_EQ(result.snapshot.series.size(), c.seriesCount);
    if (c.seriesCount == 2) {
      EXPECT_EQ(result.snapshot.series[1].category, "漫画");
      EXPECT_EQ(work.seriesId, result.snapshot.series[1].id);
    }
    EXPECT_EQ(saved()["books"][0]["seriesId"],
              work.seriesId ? json::Value(*work.seriesId) : json::Value(nullptr));
  }
}

TEST_F(ImportTest, OptionsThatDoNotFitFailTheWholeImport) {
  std::string file = put("a.pdf");
  LibraryInternals::state(*library).series.push_back(
      Series{.id = "series-comic", .category = "漫画", .name = "海贼王"});
  struct Case {
    const char* options;
    std::string_view error;
  };
  const Case cases[] = {
      {R"({"category": "小说"})", kInvalidImportCategory},
      {R"({"category": "书籍", "seriesId": "series-comic"})", kImportSeriesMismatch},
      {R"({"seriesId": "series-comic"})", kImportSeriesMismatch},  // empty category never matches
      {R"({"category": "漫画", "seriesId": "series-gone"})", kImportSeriesMismatch},
      {R"({"category": "漫画", "seriesId": ""})", kImportSeriesMismatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    auto result = library->ImportPaths({file}, optionsFrom(c.options));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.error);
    EXPECT_THAT(books(), IsEmpty());
    EXPECT_FALSE(fs::exists(root + "/books"));
  }
}

// The walk

TEST_F(ImportTest, ImageFolderBecomesOneWorkWithPagesInNumericOrder) {
  std::string folder = base + "/Scans";
  for (const char* name : {"p2.jpg", "p10.jpg", "p1.jpg", "P3.JPEG", "thumbs.db"}) {
    put(std::string("Scans/") + name);
  }
  // A linked image is not one of the folder's own files.
  fs::create_symlink(folder + "/p1.jpg", folder + "/p4.jpg");

  ImportResult result = import({folder});
  EXPECT_EQ(result.result.added, 1);
  EXPECT_EQ(result.result.skipped, 0);
  ASSERT_EQ(books().size(), 1u);
  const StoredBook& work = books()[0];
  EXPECT_THAT(work.id, MatchesRegex(kUuid));
  EXPECT_EQ(work.title, "Scans");
  EXPECT_EQ(work.author, "本地图片集");
  EXPECT_EQ(work.format, "画册");
  EXPECT_EQ(work.source, folder);
  EXPECT_EQ(work.originPath, folder);
  EXPECT_EQ(work.total, 4);
  EXPECT_EQ(work.page, 1);
  EXPECT_EQ(work.size, 0);
  EXPECT_THAT(work.addedAt, MatchesRegex(kTimestamp));
  using Page = std::pair<std::string, std::int64_t>;
  std::vector<Page> pages;
  for (const StoredPage& p : work.pages) pages.emplace_back(p.path, p.number.value_or(0));
  EXPECT_THAT(pages, ElementsAre(Page(folder + "/p1.jpg", 1), Page(folder + "/p2.jpg", 2),
                                 Page(folder + "/P3.JPEG", 3), Page(folder + "/p10.jpg", 4)));
  EXPECT_EQ(work.pageIndex, "books/" + work.id + "/pages.json");
  EXPECT_EQ(readText(root + "/books/" + work.id + "/pages.json"),
            R"({"directory":")" + folder +
                R"(","pages":[{"path":"p1.jpg","number":1},{"path":"p2.jpg","number":2},)"
                R"({"path":"P3.JPEG","number":3},{"path":"p10.jpg","number":4}]})");
  EXPECT_EQ(saved()["books"][0]["pageIndex"], work.pageIndex);
}

TEST_F(ImportTest, ReimportSkipsTheFolderButStillWalksItsSubfolders) {
  std::string folder = base + "/album";
  put("album/a.jpg");
  put("album/sub/one.pdf");
  EXPECT_EQ(import({folder}).result.added, 2);

  put("album/sub/two.pdf");
  ImportResult again = import({folder + "/"});  // another spelling of the same folder
  EXPECT_EQ(again.result.added, 1);
  EXPECT_EQ(again.result.skipped, 2);
  EXPECT_THAT(again.result.errors, IsEmpty());
  EXPECT_THAT(titles(), ElementsAre("album", "one", "two"));
  EXPECT_EQ(saved()["books"].size(), 3u);
}

TEST_F(ImportTest, ImagesWithASubfolderOfDocuments) {
  put("mixed/cover.jpg");
  put("mixed/docs/b.EPUB");
  put("mixed/docs/a.pdf");
  put("mixed/docs/notes.docx");  // not a document: passed over without counting
  ImportResult result = import({base + "/mixed"});
  EXPECT_EQ(result.result.added, 3);
  EXPECT_EQ(result.result.skipped, 0);
  EXPECT_THAT(titles(), ElementsAre("mixed", "a", "b"));
  EXPECT_EQ(books()[1].format, "PDF");
  EXPECT_EQ(books()[2].format, "EPUB");
  EXPECT_EQ(books()[1].originPath, base + "/mixed/docs/a.pdf");
}

TEST_F(ImportTest, ReservedNamesAndLinksInsideFoldersAreNotWalked) {
  std::string folder = base + "/shelf";
  for (const char* skipped : {".git/x.pdf", "node_modules/x.pdf", "data/x.pdf", "dist/x.pdf",
                              ".hidden.pdf", ".cache/x.pdf"}) {
    put("shelf/" + std::string(skipped));
  }
  put("shelf/Data/upper.pdf");  // the reserved names match exactly
  put("shelf/distant/far.pdf");
  put("elsewhere/linked.pdf");
  put("real.pdf");
  fs::create_directory_symlink(base + "/elsewhere", folder + "/linkdir");
  fs::create_symlink(base + "/real.pdf", folder + "/link.pdf");

  ImportResult result = import({folder});
  EXPECT_EQ(result.result.added, 2);
  EXPECT_EQ(result.result.skipped, 0);
  EXPECT_THAT(titles(), ElementsAre("upper", "far"));

  // Chosen links are resolved: the work records where the link leads.
  result = import({folder + "/linkdir", folder + "/link.pdf"});
  EXPECT_EQ(result.result.added, 2);
  ASSERT_EQ(books().size(), 4u);
  EXPECT_EQ(books()[2].originPath, base + "/elsewhere/linked.pdf");
  EXPECT_EQ(books()[3].title, "real");
  EXPECT_EQ(books()[3].originPath, base + "/real.pdf");
}

TEST_F(ImportTest, RelativeChosenPathIsRecordedAbsolute) {
  put("relative/r.pdf");
  fs::path previous = fs::current_path();
  fs::current_path(base);
  ImportResult result = import({"relative/./r.pdf"});
  fs::current_path(previous);
  EXPECT_EQ(result.result.added, 1);
  ASSERT_EQ(books().size(), 1u);
  EXPECT_EQ(books()[0].originPath, base + "/relative/r.pdf");
}

TEST_F(ImportTest, ChosenDocumentIsCopiedIntoItsBookFolder) {
  std::string bytes(200000, '\0');
  std::mt19937 random(7);
  for (char& c : bytes) c = static_cast<char>(random());
  std::string file = put("in/Report.PDF", bytes);

  ImportResult result = import({file});
  EXPECT_EQ(result.result.added, 1);
  ASSERT_EQ(books().size(), 1u);
  const StoredBook& work = books()[0];
  EXPECT_THAT(work.id, MatchesRegex(kUuid));
  std::string copy = root + "/books/" + work.id + "/" + work.id + ".pdf";
  EXPECT_EQ(work.source, copy);
  EXPECT_EQ(readText(copy), bytes);
  EXPECT_EQ(testing::permissionBits(copy), 0644u);
  EXPECT_EQ(work.size, 200000);
  EXPECT_EQ(work.title, "Report");
  EXPECT_EQ(work.format, "PDF");
  EXPECT_EQ(work.author, "本地导入");
  EXPECT_EQ(work.category, "书籍");
  EXPECT_EQ(work.seriesId, std::nullopt);
  EXPECT_EQ(work.originPath, file);
  EXPECT_EQ(work.total, 0);
  EXPECT_EQ(work.page, 1);
  EXPECT_EQ(work.progress, 0);
  EXPECT_THAT(work.pages, IsEmpty());
  EXPECT_THAT(work.addedAt, MatchesRegex(kTimestamp));

  json::Value stored = saved()["books"][0];
  EXPECT_EQ(stored["source"], "books/" + work.id + "/" + work.id + ".pdf");
  EXPECT_EQ(stored["originPath"], file);
  EXPECT_EQ(stored["size"], 200000);
  EXPECT_EQ(stored["bookmarks"], json::Value::array());
  EXPECT_FALSE(stored.contains("pageIndex"));
}

TEST_F(ImportTest, ChosenImageBecomesAnImageWorkOfItsCopy) {
  std::string file = put("cover.PNG", "png bytes");
  EXPECT_EQ(import({file}).result.added, 1);
  ASSERT_EQ(books().size(), 1u);
  const StoredBook& work = books()[0];
  std::string copy = root + "/books/" + work.id + "/" + work.id + ".png";
  EXPECT_EQ(work.title, "cover");
  EXPECT_EQ(work.format, "画册");
  EXPECT_EQ(work.author, "本地导入");
  EXPECT_EQ(work.source, copy);
  EXPECT_EQ(work.total, 1);
  EXPECT_EQ(work.size, 9);
  ASSERT_EQ(work.pages.size(), 1u);
  EXPECT_EQ(work.pages[0].path, copy);
  EXPECT_EQ(work.pages[0].number, 1);
  EXPECT_EQ(readText(copy), "png bytes");
  EXPECT_EQ(readText(root + "/books/" + work.id + "/pages.json"),
            R"({"directory":null,"pages":[{"path":")" + work.id + R"(.png","number":1}]})");
}

TEST_F(ImportTest, ChosenFilesOfOtherKindsAndRepeatsAreCountedAsSkipped) {
  std::string pdf = put("a.pdf");
  EXPECT_EQ(import({pdf}).result.added, 1);
  ImportResult result =
      import({put("notes.docx"), put("README"), put("v1.2/LICENSE"), put("x.tar.gz"), pdf});
  EXPECT_EQ(result.result.added, 0);
  EXPECT_EQ(result.result.skipped, 5);
  EXPECT_THAT(result.result.errors, IsEmpty());
  EXPECT_EQ(books().size(), 1u);
}

TEST_F(ImportTest, WalkStopsEightLevelsBelowTheChosenPath) {
  std::string deep = "tree";
  for (int level = 1; level <= 8; ++level) deep += "/d" + std::to_string(level);
  put(deep + "/deep.pdf");     // 9 levels below
  put(deep + "/d9/page.jpg");  // a folder 9 levels below
  std::string shallow = "tree";
  for (int level = 1; level <= 7; ++level) shallow += "/s" + std::to_string(level);
  put(shallow + "/ok.pdf");  // 8 levels below

  ImportResult result = import({base + "/tree"});
  EXPECT_EQ(result.result.added, 1);
  EXPECT_THAT(titles(), ElementsAre("ok"));
  EXPECT_THAT(result.result.errors, ElementsAre("d9：目录层级过深", "deep.pdf：目录层级过深"));
}

TEST_F(ImportTest, OnlyTheFirstThousandChosenPathsAreWalked) {
  std::vector<std::string> paths(999, put("a.pdf"));
  paths.push_back(put("b.pdf"));
  paths.push_back(put("c.pdf"));
  ImportResult result = import(paths);
  EXPECT_EQ(result.result.added, 2);
  EXPECT_EQ(result.result.skipped, 998);
  EXPECT_THAT(result.result.errors, IsEmpty());
  EXPECT_THAT(titles(), ElementsAre("a", "b"));
}

TEST_F(ImportTest, BadPathsGiveErrorsAndKeepWhatIsInTheCatalog) {
  EXPECT_EQ(import({put("kept.pdf")}).result.added, 1);
  std::string dangling = base + "/dangling.pdf";
  fs::create_symlink(base + "/nowhere.pdf", dangling);
  fs::create_symlink(base + "/loopB", base + "/loopA");
  fs::create_symlink(base + "/loopA", base + "/loopB");

  ImportResult result = import({base + "/missing.pdf", dangling, base + "/loopA", put("good.pdf")});
  EXPECT_EQ(result.result.added, 1);
  EXPECT_EQ(result.result.skipped, 0);
  EXPECT_THAT(
      result.result.errors,
      ElementsAre(AllOf(StartsWith("missing.pdf："), HasSubstr("No such file or directory")),
                  AllOf(StartsWith("dangling.pdf："), HasSubstr("No such file or directory")),
                  AllOf(StartsWith("loopA："), HasSubstr("Too many levels of symbolic links"))));
  ASSERT_EQ(result.snapshot.books.size(), 2u);
  EXPECT_EQ(result.snapshot.books[0].title, "kept");
  EXPECT_EQ(result.snapshot.books[1].title, "good");
  json::Value stored = saved()["books"];
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0]["title"], "kept");
  EXPECT_EQ(stored[1]["title"], "good");
}

TEST_F(ImportTest, BookFolderFailuresAreReportedPerPath) {
  EXPECT_EQ(import({put("kept.pdf")}).result.added, 1);
  fs::rename(root + "/books", base + "/moved-books");
  writeText(root + "/books", "a file where the book folders belong");
  put("pics/1.jpg");

  ImportResult result = import({put("x.pdf"), base + "/pics"});
  EXPECT_EQ(result.result.added, 0);
  EXPECT_THAT(result.result.errors, ElementsAre(AllOf(StartsWith("x.pdf："), HasSubstr(root)),
                                                AllOf(StartsWith("pics："), HasSubstr(root))));
  EXPECT_THAT(titles(), ElementsAre("kept"));
  EXPECT_EQ(saved()["books"].size(), 1u);
}

TEST_F(ImportTest, FailedFinalSaveFailsTheImportButKeepsTheWorkForTheNextSave) {
  fs::remove(catalogPath);
  fs::create_directories(catalogPath);  // the catalog cannot be replaced by a folder
  auto failed = library->ImportPaths({put("first.pdf")}, {});
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().message, HasSubstr(catalogPath));
  EXPECT_THAT(titles(), ElementsAre("first"));
  // No saved catalog names the work yet, so its folder is not among the works' folders.
  std::string first = root + "/books/" + books()[0].id;
  EXPECT_FALSE(fs::exists(first));

  fs::remove(catalogPath);
  EXPECT_EQ(import({put("second.pdf")}).result.added, 1);
  json::Value stored = saved()["books"];
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0]["title"], "first");
  EXPECT_EQ(stored[1]["title"], "second");
  EXPECT_EQ(readText(books()[0].source), "bytes");
  EXPECT_EQ(readText(books()[1].source), "bytes");
  EXPECT_THAT(entriesOf(root + "/import-staging"), IsEmpty());
}

// Kills imports at random moments (while copying, saving, moving folders into place); the next
// start must leave every work with its files and no folder that no work refers to.
TEST_F(ImportTest, KilledImportsLeaveNoFolderThatNoWorkRefersTo) {
  constexpr int kRounds = 12;
  for (int round = 0; round < kRounds; ++round) {
    for (int i = 0; i < 150; ++i) {
      put("rounds/" + std::to_string(round) + "/Book " + std::to_string(i) + ".pdf", "%PDF");
    }
    put("rounds/" + std::to_string(round) + "/Scans/1.png", "png");
  }
  library.reset();
  int round = 0;
  testing::killRepeatedly(
      kRounds,
      [&](long) {
        auto child = Library::New(root, testing::kBookPrefix).value();
        if (!child->Initialize("")) std::_Exit(1);
        (void)child->ImportPaths({base + "/rounds/" + std::to_string(round)}, {});
      },
      [&] {
        ++round;
        library = open();
        std::set<std::string> ids;
        for (const StoredBook& book : books()) {
          ids.insert(book.id);
          EXPECT_TRUE(fs::exists(book.source)) << book.title;
          for (const StoredPage& page : book.pages) EXPECT_TRUE(fs::exists(page.path));
          EXPECT_TRUE(book.pageIndex.empty() || fs::exists(root + "/" + book.pageIndex));
        }
        std::set<std::string> folders;
        for (const std::string& folder : entriesOf(root + "/books")) folders.insert(folder);
        EXPECT_TRUE(std::ranges::includes(ids, folders)) << "a folder no work refers to";
        EXPECT_THAT(entriesOf(root + "/import-staging"), IsEmpty());
        library.reset();
      });
}

TEST_F(ImportTest, ResultJsonIsTheSnapshotFollowedByTheCounts) {
  fs::create_directories(base + "/empty");
  auto empty = library->ImportPaths({base + "/empty"}, {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(json::encode(*empty), R"({"books":[],"categories":["杂志","漫画","书籍"],"series":[],)"
                                  R"("settings":{"theme":"paper","fontSize":19},"storagePath":")" +
                                      root + R"(","result":{"added":0,"skipped":0,"errors":[]}})");

  auto mixed = library->ImportPaths({put("n.docx"), base + "/missing.pdf", put("a.pdf")}, {});
  ASSERT_TRUE(mixed);
  auto encoded = nlohmann::ordered_json::parse(json::encode(*mixed));
  std::vector<std::string> keys;
  for (const auto& [key, value] : encoded.items()) keys.push_back(key);
  EXPECT_THAT(keys,
              ElementsAre("books", "categories", "series", "settings", "storagePath", "result"));
  EXPECT_EQ(encoded["books"].size(), 1u);
  EXPECT_EQ(encoded["books"][0]["title"], "a");
  EXPECT_EQ(json::Value(encoded["result"]),
            (json::Value{{"added", 1},
                         {"skipped", 1},
                         {"errors", json::Value::array({mixed->result.errors.at(0)})}}));
  EXPECT_THAT(mixed->result.errors[0], StartsWith("missing.pdf："));
}

// Issue catalogs

TEST_F(ImportTest, IssueCatalogMetInTheWalkIsImportedAsAWhole) {
  std::string catalog = base + "/downloads/catalog";
  std::string issueFile = writeIssue(
      catalog, "ng.json",
      issue("2024-05", {page(3, "https://cdn.example.com/x/images/natgeo/2024-05/p3.jpg?v=2#top"),
                        page(1, "/images/natgeo/2024-05/p1.webp", {region("r1", "Hello", "你好")}),
                        page(2, ""), page(4, "/images/natgeo/2024-05/notes.txt")}));
  setModified(issueFile, 1714979289, 987654321);  // 2024-05-06T07:08:09.987654321Z
  std::string images = catalog + "/images/natgeo/2024-05";
  writeImage(catalog, "natgeo", "2024-05", "p1.webp");
  // Nothing else inside the catalog folder is walked.
  put("downloads/catalog/stray.pdf");
  put("downloads/catalog/cover.jpg");
  put("downloads/loose.pdf");

  ImportResult result = import({base + "/downloads"});
  EXPECT_EQ(result.result.added, 2);
  EXPECT_THAT(result.result.errors, IsEmpty());
  EXPECT_THAT(titles(), ElementsAre("National Geographic 2024年5月", "loose"));

  const StoredBook& work = books()[0];
  EXPECT_EQ(work.id, "issue-2024-05");
  EXPECT_EQ(work.author, "National Geographic");
  EXPECT_EQ(work.format, "画册");
  EXPECT_EQ(work.category, "杂志");
  EXPECT_EQ(work.source, issueFile);
  EXPECT_EQ(work.originPath, issueFile);
  EXPECT_EQ(work.addedAt, "2024-05-06T07:08:09.987Z");
  EXPECT_EQ(work.total, 3);
  EXPECT_EQ(work.page, 1);
  EXPECT_EQ(work.size, 0);
  ASSERT_EQ(work.pages.size(), 3u);
  EXPECT_EQ(work.pages[0].path, images + "/p1.webp");
  EXPECT_EQ(work.pages[1].path, images + "/page_0002.jpg");
  EXPECT_EQ(work.pages[2].path, images + "/p3.jpg");
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(work.pages[i].number, std::int64_t(i + 1));
    EXPECT_TRUE(work.pages[i].catalogEntries);
  }
  ASSERT_EQ(work.pages[0].entries.size(), 1u);
  EXPECT_EQ(work.pages[0].entries[0].translated, "你好");

  ASSERT_EQ(result.snapshot.series.size(), 1u);
  EXPECT_EQ(result.snapshot.series[0].name, "National Geographic");
  EXPECT_EQ(result.snapshot.series[0].category, "杂志");
  EXPECT_EQ(work.seriesId, result.snapshot.series[0].id);

  json::Value stored = saved()["books"][0];
  EXPECT_EQ(stored["source"], issueFile);
  EXPECT_EQ(stored["pageIndex"], "books/issue-2024-05/pages.json");
  EXPECT_EQ(readText(root + "/books/issue-2024-05/pages.json"),
            R"({"directory":")" + images +
                R"(","pages":[{"path":"p1.webp","number":1,"catalogEntries":true},)"
                R"({"path":"page_0002.jpg","number":2,"catalogEntries":true},)"
                R"({"path":"p3.jpg","number":3,"catalogEntries":true}]})");
}

TEST(IssueImageNameTest, LastElementOfTheImagePathOrANumberedName) {
  struct Case {
    std::int64_t number;
    const char* imagePath;
    const char* name;
  };
  const Case cases[] = {
      {1, "https://cdn.example.com/images/m/i/p1.webp?size=2#top", "p1.webp"},
      {1, "/images/mag/i1/p1.webp", "p1.webp"},
      {1, "", "page_0001.jpg"},
      {12345, "", "page_12345.jpg"},
      {7, "scans/p%20seven.png", "p seven.png"},
      {3, "folder/", "folder"},
      {3, "%zz.jpg", "page_0003.jpg"},  // not a URL
      {9, ":p9.jpg", "page_0009.jpg"},  // not a URL either
      {2, "https://cdn.example.com", "page_0002.jpg"},
      {2, "https://cdn.example.com/", "page_0002.jpg"},
      {5, "a/b/.", "page_0005.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.imagePath);
    EXPECT_EQ(issueImageName(rawCatalogPage{.pageNumber = c.number, .imagePath = c.imagePath}),
              c.name);
  }
}

TEST_F(ImportTest, PagesSharingANumberKeepTheirOwnEntriesUnlessTheyHoldTheNumber) {
  std::string catalog = base + "/catalog";
  json::Value record = issue("i5", {page(5, "a.jpg", {region("r", "A", "甲")}),
                                    page(5, "b.jpg", {region("r", "B", "乙")})});
  std::string issueFile = writeIssue(catalog, "i5.json", record);
  writeImage(catalog, "natgeo", "i5", "a.jpg");
  writeImage(catalog, "natgeo", "i5", "b.jpg");

  EXPECT_EQ(import({catalog}).result.added, 1);
  ASSERT_EQ(books().size(), 1u);
  const std::vector<StoredPage>& pages = books()[0].pages;
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].path, catalog + "/images/natgeo/i5/a.jpg");
  EXPECT_FALSE(pages[0].catalogEntries);
  EXPECT_EQ(pages[1].path, catalog + "/images/natgeo/i5/b.jpg");
  EXPECT_TRUE(pages[1].catalogEntries);
  EXPECT_EQ(
      readText(root + "/books/issue-i5/pages.json"),
      R"({"directory":")" + catalog + "/images/natgeo/i5" +
          R"(","pages":[{"path":"a.jpg","number":5,"entries":[{"original":"A\n",)"
          R"("translated":"甲","regions":[{"x":0.25,"y":0.25,"width":0.25,"height":0.25}]}]},)"
          R"({"path":"b.jpg","number":5,"catalogEntries":true}]})");

  // Entries of the page that holds the number come from the issue file at every load.
  record["pages"][0]["regions"][0]["translatedText"] = "甲2";
  record["pages"][1]["regions"][0]["translatedText"] = "乙2";
  writeText(issueFile, record.dump());
  library = open();
  const std::vector<StoredPage>& loaded = books()[0].pages;
  ASSERT_EQ(loaded.size(), 2u);
  ASSERT_EQ(loaded[0].entries.size(), 1u);
  EXPECT_EQ(loaded[0].entries[0].translated, "甲");
  ASSERT_EQ(loaded[1].entries.size(), 1u);
  EXPECT_EQ(loaded[1].entries[0].translated, "乙2");
  EXPECT_EQ(loaded[1].entries[0].original, "B\n");
}

TEST_F(ImportTest, IssuesThatCannotBeImported) {
  std::string catalog = base + "/catalog";
  // First kept image missing, though a later one exists: not added, not reported.
  writeIssue(catalog, "a-missing.json", issue("missing", {page(1, "p1.jpg"), page(2, "p2.jpg")}));
  writeImage(catalog, "natgeo", "missing", "p2.jpg");
  writeIssue(catalog, "b-no-images.json", issue("noimages", {page(1, "notes.txt")}));
  writeImage(catalog, "natgeo", "noimages", "notes.txt");
  writeIssue(catalog, "c-bad-issue.json", issue("第一期", {page(1, "p1.jpg")}));
  writeIssue(catalog, "d-bad-magazine.json", issue("fine", {page(1, "p1.jpg")}, ""));
  writeIssue(catalog, "e-bad-path.json", issue("../up", {page(1, "p1.jpg")}));
  writeText(catalog + "/issues/f-broken.json", "{\"id\": ");
  fs::create_directories(catalog + "/issues/g-folder.json");
  writeText(catalog + "/issues/h-types.json", R"({"id": "h", "pages": "none"})");
  // Only names ending in ".json" exactly are issue files.
  writeIssue(catalog, "UPPER.JSON", issue("upper", {page(1, "p1.jpg")}));
  writeImage(catalog, "natgeo", "upper", "p1.jpg");
  writeText(catalog + "/issues/readme.txt", "not an issue");
  // A byte-order mark is allowed.
  writeText(catalog + "/issues/z-good.json",
            "\xEF\xBB\xBF" + issue("good", {page(1, "p1.jpg")}).dump());
  writeImage(catalog, "natgeo", "good", "p1.jpg");

  ImportResult result = import({catalog});
  EXPECT_EQ(result.result.added, 1);
  EXPECT_EQ(result.result.skipped, 0);
  EXPECT_THAT(
      result.result.errors,
      ElementsAre("c-bad-issue.json：无效的期刊标识", "d-bad-magazine.json：无效的期刊标识",
                  "e-bad-path.json：无效的期刊标识", StartsWith("f-broken.json：parse error"),
                  AllOf(StartsWith("g-folder.json："), HasSubstr("Is a directory")),
                  "h-types.json：pages: expected an array, found text"));
  EXPECT_THAT(titles(), ElementsAre("National Geographic 2024年5月"));
  EXPECT_EQ(books()[0].id, "issue-good");
  EXPECT_EQ(saved()["books"].size(), 1u);
}

TEST_F(ImportTest, AnIssueRemovedAndImportedAgainGetsItsNewIndexInItsOldFolder) {
  std::string catalog = base + "/catalog";
  writeIssue(catalog, "a.json", issue("a", {page(1, "p1.jpg")}));
  writeImage(catalog, "natgeo", "a", "p1.jpg");
  EXPECT_EQ(import({catalog}).result.added, 1);
  ASSERT_TRUE(library->Remove("issue-a"));  // its folder stays, with its page index
  ASSERT_TRUE(fs::exists(root + "/books/issue-a/pages.json"));

  writeIssue(catalog, "a.json", issue("a", {page(1, "p1.jpg"), page(2, "p2.jpg")}));
  writeImage(catalog, "natgeo", "a", "p2.jpg");
  EXPECT_EQ(import({catalog}).result.added, 1);
  library = open();
  ASSERT_EQ(books().size(), 1u);
  EXPECT_EQ(books()[0].pages.size(), 2u);
  EXPECT_THAT(entriesOf(root + "/import-staging"), IsEmpty());
}

TEST_F(ImportTest, IssueCatalogThatCannotBeListedIsOneError) {
  put("kept.pdf");
  EXPECT_EQ(import({base + "/kept.pdf"}).result.added, 1);
  put("broken/issues", "a file, not a folder");
  fs::create_directories(base + "/broken/images");
  ImportResult result = import({base + "/broken"});
  EXPECT_EQ(result.result.added, 0);
  EXPECT_THAT(result.result.errors,
              ElementsAre(AllOf(StartsWith("broken："), HasSubstr("Not a directory"))));
  EXPECT_THAT(titles(), ElementsAre("kept"));
}

TEST_F(ImportTest, SecondImportOfACatalogAddsOnlyNewIssues) {
  std::string catalog = base + "/catalog";
  writeIssue(catalog, "a.json", issue("a", {page(1, "p1.jpg")}));
  writeImage(catalog, "natgeo", "a", "p1.jpg");
  EXPECT_EQ(import({catalog}).result.added, 1);

  // A generic magazine name: the series comes from the Latin name at the start of the title.
  writeIssue(catalog, "b.json",
             issue("b", {page(1, "p1.jpg")}, "pcgamer", "期刊", "PC Gamer Issue 12"));
  writeImage(catalog, "pcgamer", "b", "p1.jpg");
  ImportResult again = import({catalog});
  EXPECT_EQ(again.result.added, 1);
  EXPECT_EQ(again.result.skipped, 0);
  EXPECT_THAT(again.result.errors, IsEmpty());
  ASSERT_EQ(again.snapshot.books.size(), 2u);
  EXPECT_EQ(again.snapshot.books[0].id, "issue-a");
  EXPECT_EQ(again.snapshot.books[1].id, "issue-b");
  EXPECT_EQ(again.snapshot.books[1].author, "期刊");
  EXPECT_EQ(again.snapshot.books[1].seriesName, "PC Gamer Issue");
  EXPECT_EQ(saved()["books"].size(), 2u);
}

TEST_F(ImportTest, MagazinesCategoryIsAddedWhenTheCatalogLacksIt) {
  writeText(catalogPath, R"({"version": 3, "books": [], "categories": ["书籍"]})");
  library = open();
  std::string catalog = base + "/catalog";
  writeIssue(catalog, "a.json", issue("a", {page(1, "p1.jpg")}));
  writeImage(catalog, "natgeo", "a", "p1.jpg");
  ImportResult result = import({catalog});
  EXPECT_THAT(result.snapshot.categories, ElementsAre("书籍", "杂志"));
  EXPECT_EQ(saved()["categories"], (json::Value{"书籍", "杂志"}));
}

// Converting an issue page's regions

rawCatalogRegion textRegion(std::string id, std::string group, std::string original,
                            std::string translated) {
  return {.id = id,
          .groupId = group,
          .originalText = original,
          .translatedText = translated,
          .x = 0,
          .y = 0,
          .width = 0,
          .height = 0};
}

TEST(TranslatedEntriesTest, RegionsMergeByGroupInOrderOfFirstAppearance) {
  rawCatalogPage source{.pageNumber = 1, .width = 1000, .height = 1500};
  source.regions = {
      textRegion("a", "g1", "Hello world", ""),
      textRegion("b", "", "Alone", "单独"),
      textRegion("c", "g1", "world", "你好世界"),  // a part of the text already held
      textRegion("d", "g1", "Goodbye", "再见"),    // the first translation stays
      textRegion("", "", "x", ""),
      textRegion("", "", "y", "乙"),  // no group and no id: one shared entry
      textRegion("e", "g2", "world", ""),
      textRegion("f", "g2", "Hello world", "译"),  // a longer text is not part of "world"
      textRegion("g", "g2", "", ""),
  };
  EXPECT_EQ(json::encode(translatedEntries(source)),
            R"([{"original":"Hello world\nGoodbye\n","translated":"你好世界"},)"
            R"({"original":"Alone\n","translated":"单独"},)"
            R"({"original":"x\ny\n","translated":"乙"},)"
            R"({"original":"world\nHello world\n","translated":"译"}])");
  EXPECT_THAT(translatedEntries(rawCatalogPage{}), IsEmpty());
}

TEST(TranslatedEntriesTest, RegionGeometryIsClampedToThePage) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    double pageWidth, pageHeight;
    double x, y, w, h;
    std::optional<TranslationRegion> expected;
  };
  const Case cases[] = {
      {"inside", 1000, 1500, 100, 150, 200, 300, TranslationRegion{0.1, 0.1, 0.2, 0.2}},
      {"past the right edge", 1000, 1500, 900, 0, 300, 150,
       TranslationRegion{0.9, 0, 1 - 0.9, 150.0 / 1500}},
      {"left of the page", 1000, 1500, -100, 0, 300, 150, TranslationRegion{0, 0, 0.2, 0.1}},
      {"above the page", 1000, 1500, 0, -300, 100, 600, TranslationRegion{0, 0, 0.1, 0.2}},
      {"past the bottom", 1000, 1500, 0, 1400, 100, 300,
       TranslationRegion{0, 1400.0 / 1500, 0.1, 1 - 1400.0 / 1500}},
      {"wholly right of the page", 1000, 1500, 1200, 0, 100, 100, std::nullopt},
      {"wholly left of the page", 1000, 1500, -500, 0, 300, 100, std::nullopt},
      {"page width 0", 0, 1500, 100, 150, 200, 300, std::nullopt},
      {"page height negative", 1000, -1, 100, 150, 200, 300, std::nullopt},
      {"page width infinite", kInf, 1500, 100, 150, 200, 300, std::nullopt},
      {"region width 0", 1000, 1500, 100, 150, 0, 300, std::nullopt},
      {"region height negative", 1000, 1500, 100, 150, 200, -3, std::nullopt},
      {"x not a number", 1000, 1500, kNaN, 150, 200, 300, std::nullopt},
      {"y infinite", 1000, 1500, 100, -kInf, 200, 300, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rawCatalogPage source{.pageNumber = 1, .width = c.pageWidth, .height = c.pageHeight};
    source.regions = {rawCatalogRegion{.id = "r",
                                       .originalText = "t",
                                       .translatedText = "译",
                                       .x = c.x,
                                       .y = c.y,
                                       .width = c.w,
                                       .height = c.h}};
    std::vector<Entry> entries = translatedEntries(source);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].original, "t\n");  // texts count even without usable geometry
    if (!c.expected) {
      EXPECT_THAT(entries[0].regions, IsEmpty());
      continue;
    }
    ASSERT_EQ(entries[0].regions.size(), 1u);
    const TranslationRegion& got = entries[0].regions[0];
    EXPECT_DOUBLE_EQ(got.x, c.expected->x);
    EXPECT_DOUBLE_EQ(got.y, c.expected->y);
    EXPECT_DOUBLE_EQ(got.width, c.expected->width);
    EXPECT_DOUBLE_EQ(got.height, c.expected->height);
  }
}

TEST(TranslatedEntriesTest, EveryRegionOfAGroupAddsItsRectangle) {
  rawCatalogPage source{.pageNumber = 1, .width = 128, .height = 128};
  source.regions = {rawCatalogRegion{.groupId = "g", .x = 0, .y = 0, .width = 16, .height = 16},
                    rawCatalogRegion{.groupId = "g", .x = 64, .y = 64, .width = 16, .height = 16}};
  std::vector<Entry> entries = translatedEntries(source);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(
      json::encode(entries[0]),
      R"({"original":"","translated":"","regions":[{"x":0,"y":0,"width":0.125,"height":0.125},)"
      R"({"x":0.5,"y":0.5,"width":0.125,"height":0.125}]})");
}

TEST(RebaseCatalogPathTest, Cases) {
  struct Case {
    const char* path;
    const char* catalog;
    const char* rebased;
  };
  const Case cases[] = {
      {"", "/new/cat", ""},
      {"/old/cat/images/m/i/p1.jpg", "", ""},
      {"/old/cat/images/m/i/p1.jpg", "/new/cat", "/new/cat/images/m/i/p1.jpg"},
      {"D:\\old\\cat\\images\\m\\i\\p1.jpg", "/new/cat", "/new/cat/images/m/i/p1.jpg"},
      {"/old/cat/IMAGES/m/i/p1.jpg", "/new/cat", "/new/cat/images/m/i/p1.jpg"},
      {"/a/images/b/images/c.jpg", "/new/cat", "/new/cat/images/b/images/c.jpg"},
      {"/old/images//m///p1.jpg", "/new/cat", "/new/cat/images/m/p1.jpg"},
      {"relative/images/p1.jpg", "/new/cat", "/new/cat/images/p1.jpg"},
      {"images/p1.jpg", "/new/cat", ""},
      {"/old/images/", "/new/cat", ""},
      {"/old/cat/issues/x.json", "/new/cat", "/new/cat/issues/x.json"},
      {"C:\\old\\cat\\Issues\\x.json", "/new/cat", "/new/cat/issues/x.json"},
      {"/old/cat/issues/sub/x.json", "/new/cat", ""},
      {"/old/images/issues/x.json", "/new/cat", "/new/cat/images/issues/x.json"},
      {"/old/cat/other/x.json", "/new/cat", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(rebaseCatalogPath(c.path, c.catalog), c.rebased);
  }
}

// Issue catalogs at start-up

class StartupTest : public ImportTest {
 protected:
  void SetUp() override {}  // each test opens the library with its own catalog folder
};

TEST_F(StartupTest, OneTimeImportRunsOnlyUntilTheLibraryIsInitialised) {
  std::string catalog = base + "/catalog";
  writeIssue(catalog, "a.json", issue("a", {page(1, "p1.jpg")}));
  writeImage(catalog, "natgeo", "a", "p1.jpg");
  writeIssue(catalog, "b.json", issue("b", {page(1, "p1.jpg")}));  // its image is missing
  writeText(catalog + "/issues/broken.json", "{");  // errors about single issues are dropped
  library = open(catalog);
  ASSERT_EQ(books().size(), 1u);
  EXPECT_EQ(books()[0].id, "issue-a");
  EXPECT_EQ(saved()["initialized"], true);
  EXPECT_EQ(saved()["books"].size(), 1u);

  writeImage(catalog, "natgeo", "b", "p1.jpg");
  writeIssue(catalog, "c.json", issue("c", {page(1, "p1.jpg")}));
  writeImage(catalog, "natgeo", "c", "p1.jpg");
  library = open(catalog);
  ASSERT_EQ(books().size(), 1u);
  EXPECT_EQ(books()[0].id, "issue-a");
}

TEST_F(StartupTest, CatalogThatCannotBeListedFailsTheFirstInitialisation) {
  std::string catalog = base + "/catalog";
  put("catalog/issues", "a file, not a folder");
  auto created = Library::New(root, testing::kBookPrefix);
  ASSERT_TRUE(created);
  auto snapshot = (*created)->Initialize(catalog);
  ASSERT_FALSE(snapshot);
  EXPECT_THAT(snapshot.error().message,
              AllOf(HasSubstr(catalog + "/issues"), HasSubstr("Not a directory")));
  EXPECT_FALSE(fs::exists(catalogPath));
}

TEST_F(StartupTest, MovedCatalogIsFoundAgainInItsNewFolder) {
  std::string oldCatalog = base + "/old/catalog";
  writeIssue(oldCatalog, "ng.json",
             issue("2024-05", {page(1, "/images/natgeo/2024-05/p1.jpg", {region("r", "Hi", "嗨")}),
                               page(2, "p2.jpg")}));
  writeImage(oldCatalog, "natgeo", "2024-05", "p1.jpg");
  writeImage(oldCatalog, "natgeo", "2024-05", "p2.jpg");
  writeIssue(oldCatalog, "renamed.json",
             issue("pc-12", {page(1, "p1.jpg")}, "pcgamer", "PC Gamer", "PC Gamer 12"));
  writeImage(oldCatalog, "pcgamer", "pc-12", "p1.jpg");
  library = open(oldCatalog);
  ASSERT_EQ(books().size(), 2u);

  fs::rename(base + "/old", base + "/new");
  std::string catalog = base + "/new/catalog";
  // Found by its issue id when the old name is gone.
  fs::rename(catalog + "/issues/renamed.json", catalog + "/issues/pc-12.json");
  // A page found nowhere keeps its stored path.
  fs::remove(catalog + "/images/natgeo/2024-05/p2.jpg");

  // Without the catalog folder nothing can be found, and that is no failure.
  library = open();
  ASSERT_EQ(books().size(), 2u);
  EXPECT_EQ(books()[0].source, oldCatalog + "/issues/ng.json");
  EXPECT_THAT(books()[0].pages.at(0).entries, IsEmpty());

  library = open(catalog);
  ASSERT_EQ(books().size(), 2u);
  const StoredBook& moved = books()[0];
  EXPECT_EQ(moved.source, catalog + "/issues/ng.json");
  EXPECT_EQ(moved.originPath, catalog + "/issues/ng.json");
  ASSERT_EQ(moved.pages.size(), 2u);
  EXPECT_EQ(moved.pages[0].path, catalog + "/images/natgeo/2024-05/p1.jpg");
  EXPECT_EQ(moved.pages[1].path, oldCatalog + "/images/natgeo/2024-05/p2.jpg");
  ASSERT_EQ(moved.pages[0].entries.size(), 1u);
  EXPECT_EQ(moved.pages[0].entries[0].translated, "嗨");
  const StoredBook& renamed = books()[1];
  EXPECT_EQ(renamed.source, catalog + "/issues/pc-12.json");
  EXPECT_EQ(renamed.originPath, catalog + "/issues/pc-12.json");
  EXPECT_EQ(renamed.pages.at(0).path, catalog + "/images/pcgamer/pc-12/p1.jpg");

  EXPECT_EQ(readText(root + "/books/issue-2024-05/pages.json"),
            R"({"pages":[{"path":")" + catalog +
                R"(/images/natgeo/2024-05/p1.jpg","number":1,"catalogEntries":true},)"
                R"({"path":")" +
                oldCatalog +
                R"(/images/natgeo/2024-05/p2.jpg","number":2,"catalogEntries":true}]})");
  EXPECT_EQ(
      readText(root + "/books/issue-pc-12/pages.json"),
      R"({"directory":")" + catalog +
          R"(/images/pcgamer/pc-12","pages":[{"path":"p1.jpg","number":1,"catalogEntries":true}]})");
  json::Value stored = saved()["books"];
  EXPECT_EQ(stored[0]["source"], catalog + "/issues/ng.json");
  EXPECT_EQ(stored[0]["originPath"], catalog + "/issues/ng.json");
  EXPECT_EQ(stored[1]["source"], catalog + "/issues/pc-12.json");
  EXPECT_EQ(stored[1]["originPath"], catalog + "/issues/pc-12.json");

  // The repaired paths are what the next start loads.
  library = open();
  EXPECT_EQ(books()[0].pages[0].path, catalog + "/images/natgeo/2024-05/p1.jpg");
  EXPECT_EQ(books()[0].pages[0].entries.at(0).translated, "嗨");
}

}  // namespace
}  // namespace vellora::library
