#include "app/app.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/bindings.h"
#include "app/build_settings.h"
#include "app/locations.h"
#include "library/library.h"
#include "library/names.h"
#include "program_testing.h"
#include "shell/bridge.h"
#include "standin_service.h"
#include "test_support.h"

namespace vellora::app {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::readText;
using ::testing::StartsWith;
using testing::TempDir;
using testing::writeText;
using Kind = shell::CallOutcome::Kind;

// The file patterns the import-files dialog must offer, compared element by element and in this
// order, so adding or reordering a format in the host means changing this list too.
constexpr std::string_view kPatterns[] = {"*.pdf",  "*.epub", "*.cbz",  "*.txt",  "*.md", "*.jpg",
                                          "*.jpeg", "*.png",  "*.webp", "*.avif", "*.gif"};

// The environment is shared by the whole process: every test that changes these variables gets
// them back as they were.
class ScopedEnvironment {
 public:
  // Records the current value of each variable the tests touch, keeping "unset" (nullopt) apart
  // from "set to empty", because several location cases treat those two differently.
  ScopedEnvironment() {
    for (const char* name : {"VELLORA_DATA_DIR", "VELLORA_TEST", "VELLORA_CATALOG_DIR",
                             "XDG_CONFIG_HOME", "HOME", "VELLORA_TRANSLATION_URL"}) {
      const char* value = std::getenv(name);
      // getenv returns null for an unset variable; copying the value into a string now keeps it
      // even after later setenv calls replace the environment entry.
      saved.emplace_back(name, value == nullptr ? std::nullopt : std::optional<std::string>(value));
    }
  }
  // Puts back every recorded variable, unsetting those that were unset before, so a failing test
  // cannot leak its environment into the next one.
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved) set(name, value);
  }
  // A copy would restore the same snapshot a second time, possibly after another object had
  // changed the variables, so copying is disabled.
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  // Sets the variable when a value is given and removes it for nullopt; the 1 passed to setenv
  // overwrites any existing value.
  static void set(const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }

 private:
  // The names point at string literals from the constructor's list, which have static storage, so
  // the stored pointers stay valid for the object's whole life.
  std::vector<std::pair<const char*, std::optional<std::string>>> saved;
};

// Records what the host asks of its window and answers dialogs as scripted.
class FakeShell : public shell::Shell {
 public:
  // openURL does not append here, so tests that expect no window activity still pass after folders
  // or links were opened; those URLs go to `opened` instead.
  std::vector<std::string> calls;  // window operations and dialogs, in order
  // Each entry is an event name and the JSON text of its argument array, for example
  // "window:fullscreen:changed" with "[true]".
  std::vector<std::pair<std::string, std::string>> events;
  std::vector<bool> fullscreenRequests;
  std::vector<FilesDialog> filesDialogs;
  std::vector<std::string> folderDialogs;
  std::vector<SaveDialog> saveDialogs;
  std::vector<std::pair<std::string, std::string>> errorDialogs;
  std::vector<std::string> opened;

  // The dialog answers default to an empty list or empty string, which the tests treat as a
  // cancelled dialog; assigning fail(...) makes the dialog report an error instead.
  Result<std::vector<std::string>> filesAnswer = std::vector<std::string>();
  Result<std::string> folderAnswer = std::string();
  Result<std::string> saveAnswer = std::string();
  // Status as default-constructed counts as success in these tests, since folders are opened and
  // recorded without setting it; assigning fail(...) makes openURL fail.
  Status openAnswer;

  void emit(std::string_view event, std::string_view argumentsJson) override {
    events.emplace_back(event, argumentsJson);
  }
  void setFullscreen(bool on) override {
    calls.push_back("setFullscreen");
    fullscreenRequests.push_back(on);
  }
  void minimise() override { calls.push_back("minimise"); }
  void toggleMaximise() override { calls.push_back("toggleMaximise"); }
  void showWindow() override { calls.push_back("showWindow"); }
  void quit() override { calls.push_back("quit"); }
  // Records the dialog settings so tests can check title, filter name and patterns, then hands
  // back the scripted answer unchanged.
  Result<std::vector<std::string>> openFilesDialog(const FilesDialog& dialog) override {
    calls.push_back("openFilesDialog");
    filesDialogs.push_back(dialog);
    return filesAnswer;
  }
  Result<std::string> openFolderDialog(const std::string& title) override {
    calls.push_back("openFolderDialog");
    folderDialogs.push_back(title);
    return folderAnswer;
  }
  Result<std::string> saveFileDialog(const SaveDialog& dialog) override {
    calls.push_back("saveFileDialog");
    saveDialogs.push_back(dialog);
    return saveAnswer;
  }
  void showErrorDialog(const std::string& title, const std::string& message) override {
    calls.push_back("showErrorDialog");
    errorDialogs.emplace_back(title, message);
  }
  // A URL is only recorded when the scripted status succeeds, so `opened` lists exactly the
  // openings the host was told had worked.
  Status openURL(const std::string& url) override {
    if (openAnswer) opened.push_back(url);
    return openAnswer;
  }
};

// Splits a file into its lines, used to count log records; getline leaves out the final newline,
// so a file ending in one gives no empty trailing entry.
std::vector<std::string> lines(const std::string& path) {
  std::vector<std::string> out;
  std::istringstream in(readText(path));
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Lists the keys of a JSON object in the order items() yields them, letting a test check the exact
// set of fields a log record carries.
std::vector<std::string> keysOf(const json::Value& record) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : record.items()) keys.push_back(key);
  return keys;
}

// Data directories

TEST(LocationsTest, DataRootLogDirectoryAndTestModeFollowTheEnvironment) {
  // One row per environment setup: the four variables to set (nullopt meaning unset) and the data
  // folder, log folder and test-mode flag expected back.
  struct Case {
    const char* name;
    std::optional<std::string> dataDir;
    std::optional<std::string> test;
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::string data;
    std::string log;
    bool testMode;
  };
  const std::string xdgData = "/xdg/vellora-local-reader/library";
  const std::string xdgLog = "/xdg/vellora-local-reader/logs";
  const std::string homeData = "/home/u/.config/vellora-local-reader/library";
  const std::string homeLog = "/home/u/.config/vellora-local-reader/logs";
  // For example, the second row trims " \t/d/lib\n " to "/d/lib"; because VELLORA_TEST is unset,
  // the log stays below HOME's .config rather than beside the data. A value of spaces alone counts
  // as unset, while "0" is still test mode.
  const Case cases[] = {
      {"nothing set: below the XDG folder", std::nullopt, std::nullopt, "/xdg", "/home/u", xdgData,
       xdgLog, false},
      {"data dir trimmed; outside test mode the log stays", " \t/d/lib\n ", std::nullopt,
       std::nullopt, "/home/u", "/d/lib", homeLog, false},
      {"only spaces counts as unset", "   ", "1", "/xdg", "/home/u", xdgData, xdgLog, true},
      {"test mode keeps the log beside the data", "  /d ", "1", "/xdg", "/home/u", "/d",
       "/d/electron-profile/logs", true},
      {"\"0\" is test mode too", "/d", "0", "/xdg", "/home/u", "/d", "/d/electron-profile/logs",
       true},
      {"empty VELLORA_TEST is not test mode", "/d", "", "/xdg", "/home/u", "/d", xdgLog, false},
      {"test mode without a data dir", std::nullopt, "1", "/xdg", "/home/u", xdgData, xdgLog, true},
      {"relative XDG folder is ignored", std::nullopt, std::nullopt, "rel/cfg", "/home/u", homeData,
       homeLog, false},
      {"empty XDG folder is ignored", std::nullopt, std::nullopt, "", "/home/u", homeData, homeLog,
       false},
      {"no XDG, no HOME: relative .config", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
       ".config/vellora-local-reader/library", ".config/vellora-local-reader/logs", false},
      {"empty HOME: relative .config", std::nullopt, std::nullopt, "x", "",
       ".config/vellora-local-reader/library", ".config/vellora-local-reader/logs", false},
  };
  // Every row sets all four variables, so nothing left by one row carries into the next; the
  // object puts back the variables as they were when the loop ends.
  ScopedEnvironment environment;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnvironment::set("VELLORA_DATA_DIR", c.dataDir);
    ScopedEnvironment::set("VELLORA_TEST", c.test);
    ScopedEnvironment::set("XDG_CONFIG_HOME", c.xdg);
    ScopedEnvironment::set("HOME", c.home);
    EXPECT_EQ(resolveUserDataDir(), c.data);
    EXPECT_EQ(resolveLogDir(), c.log);
    EXPECT_EQ(testMode(), c.testMode);
  }
}

// Issue catalog

// Gives `folder` the two entries of an issue catalog, as folders or as plain files.
void makeCatalog(const std::string& folder, bool asFiles = false) {
  // A catalog needs both entries; `asFiles` writes each as a one-byte file instead of a folder,
  // since the search accepts either kind.
  for (const char* entry : {"issues", "images"}) {
    std::string path = folder + "/" + entry;
    if (asFiles) {
      writeText(path, "x");
    } else {
      fs::create_directories(path);
    }
  }
}

// hasCatalog accepts the two entries as folders, as files or mixed, but refuses a folder holding
// just one of them or a folder that does not exist.
TEST(CatalogTest, BothEntriesOfAnyKindMakeACatalog) {
  TempDir dir;
  makeCatalog(dir / "folders");
  makeCatalog(dir / "files", true);
  fs::create_directories(dir / "mixed/issues");
  writeText(dir / "mixed/images", "x");
  fs::create_directories(dir / "issues-only/issues");
  fs::create_directories(dir / "images-only/images");
  EXPECT_TRUE(hasCatalog(dir / "folders"));
  EXPECT_TRUE(hasCatalog(dir / "files"));
  EXPECT_TRUE(hasCatalog(dir / "mixed"));
  EXPECT_FALSE(hasCatalog(dir / "issues-only"));
  EXPECT_FALSE(hasCatalog(dir / "images-only"));
  EXPECT_FALSE(hasCatalog(dir / "missing"));
}

class CatalogSearchTest : public ::testing::Test {
 protected:
  ScopedEnvironment environment;
  TempDir dir;
  // Deep enough that each of the candidates names a folder of its own.
  std::string exeDir = dir / "w/x/y/z";
  // The candidates as they resolve from `exeDir`, in the order they are tried.
  std::vector<std::string> candidates = {
      dir / "w/x/brevanne/output", dir / "w/x/brevanee/output", dir / "w/x/y/output",
      dir / "w/brevanne/output",   dir / "w/brevanee/output",   dir / "brevanee/output",
      dir / "w/x/y/z/output",      dir / "w/x/output",          dir / "w/output",
  };

  // The variable would replace the candidate search altogether, so it is unset here; the fixture's
  // ScopedEnvironment restores it afterwards.
  void SetUp() override {
    fs::create_directories(exeDir);
    ScopedEnvironment::set("VELLORA_CATALOG_DIR", std::nullopt);
  }
};

TEST_F(CatalogSearchTest, EarlierCandidateWins) {
  // With no candidate filled the search gives an empty string rather than a fallback folder.
  EXPECT_EQ(findCatalogDir(exeDir), "");
  // Fill the candidates from the last to the first: each newly filled one must take over.
  for (std::size_t i = candidates.size(); i-- > 0;) {
    SCOPED_TRACE(candidates[i]);
    makeCatalog(candidates[i], i % 2 == 1);
    EXPECT_EQ(findCatalogDir(exeDir), candidates[i]);
  }
}

TEST_F(CatalogSearchTest, IncompleteCandidatesAreSkipped) {
  // The first two candidates each hold one entry only, so the search must pass both, and every
  // filled-in candidate between, and land on the last one.
  fs::create_directories(candidates[0] + "/issues");
  fs::create_directories(candidates[1] + "/images");
  makeCatalog(candidates[8]);
  EXPECT_EQ(findCatalogDir(exeDir), candidates[8]);
}

TEST_F(CatalogSearchTest, VariableIsTrimmedAndReplacesTheCandidates) {
  // candidates[2] holds a full catalog throughout, which shows that the variable wins over a valid
  // candidate and that the candidates return once the variable holds only spaces.
  makeCatalog(candidates[2]);
  std::string chosen = dir / "chosen";
  makeCatalog(chosen);
  fs::create_directories(dir / "half/issues");

  ScopedEnvironment::set("VELLORA_CATALOG_DIR", "  " + chosen + "\t");
  EXPECT_EQ(findCatalogDir(exeDir), chosen);
  // A named folder without a catalog means none, not "go and look elsewhere".
  ScopedEnvironment::set("VELLORA_CATALOG_DIR", dir / "half");
  EXPECT_EQ(findCatalogDir(exeDir), "");
  ScopedEnvironment::set("VELLORA_CATALOG_DIR", dir / "missing");
  EXPECT_EQ(findCatalogDir(exeDir), "");
  ScopedEnvironment::set("VELLORA_CATALOG_DIR", "   ");
  EXPECT_EQ(findCatalogDir(exeDir), candidates[2]);
}

// The host

// A host on a data folder of its own in test mode, with no issue catalog and the user
// configuration folder inside the temporary folder too.
class AppTest : public ::testing::Test {
 protected:
  ScopedEnvironment environment;
  TempDir dir;
  // Holds the data folder; with test mode on, the log goes to electron-profile/logs below it, as
  // the location table shows.
  std::string data = dir / "data";
  std::string bookshelf = data + "/bookshelf";
  std::string logDir = data + "/electron-profile/logs";
  std::string logFile = logDir + "/app-errors.log";
  FakeShell shell;
  // Declared after the shell, so it is destroyed before the FakeShell it is given in startup, and
  // before the temporary folder and environment are torn down.
  App app;

  void SetUp() override {
    ScopedEnvironment::set("VELLORA_DATA_DIR", data);
    ScopedEnvironment::set("VELLORA_TEST", "1");
    // Points the catalog at a folder that does not exist, so no test picks up a catalog found
    // beside the test binary.
    ScopedEnvironment::set("VELLORA_CATALOG_DIR", dir / "no-catalog");
    ScopedEnvironment::set("XDG_CONFIG_HOME", dir / "config");
    ScopedEnvironment::set("HOME", dir / "home");
    // Nothing listens there: the client's first-contact notice fails at once, and stays local.
    ScopedEnvironment::set("VELLORA_TRANSLATION_URL", "http://127.0.0.1:9");
  }

  void start() {
    // An ASSERT inside a helper returns only from start(), so on failure startup is skipped but
    // the calling test keeps running and reports its own failures too.
    app.initBackend();
    ASSERT_FALSE(app.failure()) << app.failure()->message;
    app.startup(shell);
  }

  // The arguments are JSON text of an array, one element per parameter; the outcome's kind tells
  // resolved, rejected or unknown apart, and its text holds the result JSON or the rejection
  // message.
  shell::CallOutcome call(std::string_view method, std::string_view arguments) {
    return callBoundMethod(app, method, arguments);
  }

  // The result of a call that must resolve.
  std::string resolved(std::string_view method, std::string_view arguments) {
    shell::CallOutcome outcome = call(method, arguments);
    // EXPECT rather than ASSERT so the caller still receives the outcome text, which makes its
    // later mismatches readable.
    EXPECT_EQ(outcome.kind, Kind::Resolved) << method << arguments << ": " << outcome.text;
    return outcome.text;
  }

  // The rejection text of a call that must fail.
  std::string rejected(std::string_view method, std::string_view arguments) {
    shell::CallOutcome outcome = call(method, arguments);
    EXPECT_EQ(outcome.kind, Kind::Rejected) << method << arguments << ": " << outcome.text;
    return outcome.text;
  }

  // The whole library as JSON text; tests compare it byte for byte, so key order and formatting of
  // the encoder are part of what is checked.
  std::string snapshot() { return resolved("Library", "[]"); }

  // A small file outside the library to import.
  std::string put(const std::string& relative, std::string_view bytes = "text") {
    // Files go below `in/` of the temporary folder, apart from the library, and the path returned
    // is the absolute one the drop handler requires.
    std::string path = dir / ("in/" + relative);
    writeText(path, bytes);
    return path;
  }

  // Imports one text file by dropping it; its id.
  std::string importOne(const std::string& relative = "a.txt") {
    // The second argument is an empty options map; the checked "added" count of 1 guards against a
    // silent skip.
    json::Value args = {json::Value::array({put(relative)}), json::Value::object()};
    json::Value result = json::Value::parse(resolved("ImportDroppedPaths", args.dump()));
    EXPECT_EQ(result["result"]["added"], 1);
    // Takes the last entry of the returned books list, which is the new book whenever the library
    // was empty before.
    return result["books"].back()["id"].get<std::string>();
  }
};

// Start-up

TEST_F(AppTest, LibraryThatCannotBeOpenedIsLoggedShownAndQuits) {
  // Each case spoils the library in its own way and names the log file the single start-up record
  // must appear in.
  struct Case {
    const char* name;
    bool testMode;
    std::function<void()> spoil;
    std::string logFile;
  };
  // With test mode off, the log follows XDG_CONFIG_HOME, which SetUp pointed at dir/config.
  const std::string outsideLog = dir / "config/vellora-local-reader/logs/app-errors.log";
  const Case cases[] = {
      {"unreadable catalog", true, [&] { writeText(bookshelf + "/library.json", "not json"); },
       logFile},
      {"a file where the library root should be", true, [&] { writeText(bookshelf, "x"); },
       logFile},
      {"outside test mode the log stays in the config folder", false,
       [&] { writeText(bookshelf + "/library.json", "not json"); }, outsideLog},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Wiping the temporary folder removes the previous case's library and log, so each case starts
    // clean and finds exactly one log line.
    fs::remove_all(dir.path());
    fs::create_directories(dir.path());
    ScopedEnvironment::set("VELLORA_TEST",
                           c.testMode ? std::optional<std::string>("1") : std::nullopt);
    c.spoil();
    // Fresh App and shell per case, since a failed initBackend leaves the host in a failed state.
    App failing;
    FakeShell window;

    failing.initBackend();
    ASSERT_TRUE(failing.failure());
    const std::string& message = failing.failure()->message;
    EXPECT_THAT(message, Not(IsEmpty()));
    EXPECT_EQ(failing.failureTitle(), "书库暂时无法打开");
    auto written = lines(c.logFile);
    ASSERT_EQ(written.size(), 1u);
    json::Value record = json::Value::parse(written[0]);
    // The record must have exactly these three keys, carrying the failure text, a fixed source tag
    // and a timestamp.
    EXPECT_THAT(keysOf(record), ElementsAre("message", "source", "ts"));
    EXPECT_EQ(record["source"], "startup-library-init");
    EXPECT_EQ(record["message"], message);

    // A failed host must show the error with the same title and message and then quit, in that
    // order, rather than open a window.
    failing.startup(window);
    EXPECT_THAT(window.calls, ElementsAre("showErrorDialog", "quit"));
    EXPECT_THAT(window.errorDialogs,
                ElementsAre(std::pair<std::string, std::string>("书库暂时无法打开", message)));
  }
}

TEST_F(AppTest, UnreadableCatalogMessageIsTheLibrarys) {
  writeText(bookshelf + "/library.json", "not json");
  app.initBackend();
  ASSERT_TRUE(app.failure());
  // StartsWith, because the host passes on the library's message and may add more text after it.
  EXPECT_THAT(app.failure()->message, StartsWith(library::kUnreadableCatalog));
}

TEST_F(AppTest, GoodStartShowsNothingAndServesTheLibrary) {
  app.initBackend();
  EXPECT_FALSE(app.failure());
  EXPECT_EQ(app.failureTitle(), "");
  app.startup(shell);
  EXPECT_THAT(shell.calls, IsEmpty());
  // A good start creates the catalog file at once, even with nothing imported.
  EXPECT_TRUE(fs::exists(bookshelf + "/library.json"));
  // Nothing was logged, so the log directory is not made yet.
  EXPECT_FALSE(fs::exists(data + "/electron-profile"));
  // The default snapshot: no books or series, three fixed categories, default settings, and
  // storagePath naming the bookshelf folder.
  EXPECT_EQ(snapshot(), R"({"books":[],"categories":["杂志","漫画","书籍"],"series":[],)"
                        R"("settings":{"theme":"paper","fontSize":19},"storagePath":")" +
                            bookshelf + "\"}");
}

TEST_F(AppTest, WindowOperationsWaitForTheShellThenReachIt) {
  app.initBackend();
  // Before the start-up hook there is no window: these are quietly ignored.
  for (const char* method : {"Minimize", "Maximize", "Close"}) {
    // Each window method resolves to null even before startup, and nothing is queued for later, as
    // the empty call list after startup shows.
    EXPECT_EQ(resolved(method, "[]"), "null") << method;
  }
  // A second launch before startup is ignored likewise, while after startup it brings the window
  // forward.
  app.secondInstance();
  app.startup(shell);
  EXPECT_THAT(shell.calls, IsEmpty());

  for (const char* method : {"Minimize", "Maximize", "Close"}) {
    EXPECT_EQ(resolved(method, "[]"), "null") << method;
  }
  app.secondInstance();
  // The mapping shown here: Minimize to minimise, Maximize to toggleMaximise, Close to quit and a
  // second instance to showWindow.
  EXPECT_THAT(shell.calls, ElementsAre("minimise", "toggleMaximise", "quit", "showWindow"));
  // beforeClose returns false here, meaning the host does not hold the window open.
  EXPECT_FALSE(app.beforeClose());
}

// Call contract

TEST_F(AppTest, BadArgumentsAreRejectedBeforeTheMethodRuns) {
  start();
  std::string before = snapshot();
  struct Case {
    const char* method;
    const char* arguments;
    const char* mentions;  // what the text must name, so that the developer finds the fault
  };
  // Rejections name the method when the count or shape of the whole argument list is wrong, and
  // "argument N", counted from 1, when one element has the wrong type; each row checks one of
  // these cases.
  const Case cases[] = {
      // Count and shape of the argument list.
      {"Library", R"(["x"])", "Library"},
      {"Detail", "[]", "Detail"},
      {"Detail", R"(["a","b"])", "Detail"},
      {"Detail", R"("a")", "Detail"},
      {"Detail", R"({"0":"a"})", "Detail"},
      {"Fullscreen", "[]", "Fullscreen"},
      {"FullscreenState", "[null]", "FullscreenState"},
      {"LogError", "[]", "LogError"},
      // Text.
      {"Detail", "[5]", "argument 1"},
      {"Remove", "[true]", "argument 1"},
      {"RenameSeries", R"([{}, "n"])", "argument 1"},
      {"AddSeries", R"(["漫画", 7])", "argument 2"},
      {"SaveCover", R"(["id", ["data:"]])", "argument 2"},
      {"OpenMailto", "[{}]", "argument 1"},
      {"ImportFiles", "[{}, 5]", "argument 2"},
      // Free map.
      {"Update", R"(["id", []])", "argument 2"},
      {"Update", R"(["id", "x"])", "argument 2"},
      {"Settings", "[3]", "argument 1"},
      {"Settings", "[[]]", "argument 1"},
      // ImportOptions.
      {"ImportFiles", R"([{"category": 3}, "en"])", "argument 1"},
      {"ImportFolder", R"([{"seriesId": 7}, "en"])", "argument 1"},
      {"ImportFolder", R"([{"seriesId": false}, "en"])", "argument 1"},
      {"ImportFiles", R"(["书籍", "en"])", "argument 1"},
      {"ImportDroppedPaths", R"([[], {"category": ["漫画"]}])", "argument 2"},
      // List of texts.
      {"ImportDroppedPaths", R"(["/a", {}])", "argument 1"},
      {"ImportDroppedPaths", R"([[1], {}])", "argument 1"},
      {"ImportDroppedPaths", R"([["/a", null], {}])", "argument 1"},
      {"ImportDroppedPaths", R"([{"0": "/a"}, {}])", "argument 1"},
      // Optional boolean.
      {"Fullscreen", R"(["true"])", "argument 1"},
      {"Fullscreen", "[1]", "argument 1"},
      // ErrorLogPayload.
      {"LogError", R"(["boom"])", "argument 1"},
      {"LogError", R"([{"message": 5}])", "argument 1"},
      {"LogError", R"([{"source": "window-error", "stack": []}])", "argument 1"},
      // Whole numbers and booleans.
      {"AccountLedger", "[]", "AccountLedger"},
      {"AccountLedger", R"(["0", 8])", "argument 1"},
      {"AccountLedger", "[0, 8.5]", "argument 2"},
      {"AccountLedger", "[0, null]", "argument 2"},
      {"AccountLedger", "[0, 18446744073709551615]", "argument 2"},
      {"AccountLogin", R"(["login", "a@b.c", "pw", "yes"])", "argument 4"},
      {"AccountLogin", R"(["login", "a@b.c", "pw", null])", "argument 4"},
      // RechargeTier.
      {"CreateOrder", R"([{"id": "1"}, "alipay", "zh-CN"])", "argument 1"},
      {"CreateOrder", R"([[], "alipay", "zh-CN"])", "argument 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.arguments);
    EXPECT_THAT(rejected(c.method, c.arguments), HasSubstr(c.mentions));
  }
  // Text that is not JSON at all still rejects with a message rather than crashing or reporting an
  // unknown method.
  EXPECT_THAT(rejected("Library", "[1,"), Not(IsEmpty()));  // not JSON at all

  // None of them got through to the host.
  EXPECT_THAT(shell.calls, IsEmpty());
  EXPECT_THAT(shell.events, IsEmpty());
  EXPECT_FALSE(fs::exists(logFile));
  EXPECT_EQ(resolved("FullscreenState", "[]"), "false");
  EXPECT_EQ(snapshot(), before);
}

TEST_F(AppTest, UnknownMethodsAreNotFound) {
  start();
  // Method names match exactly and are case-sensitive; the lifecycle functions initBackend and
  // startup cannot be reached as bound methods, and an empty name is unknown as well.
  for (const char* name : {"Nope", "library", "fullscreen", "", "initBackend", "startup"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(name, "[]").kind, Kind::UnknownMethod);
  }
}

TEST_F(AppTest, ResultsAreWrittenAsJson) {
  start();
  struct Case {
    const char* method;
    std::string arguments;
    std::string result;
  };
  // Methods without a value resolve to JSON null, booleans to true or false, and the open-folder
  // methods to an empty JSON string. An empty or null list of dropped paths imports nothing and
  // gives null.
  const Case cases[] = {
      {"Minimize", "[]", "null"},
      {"FullscreenState", "[]", "false"},
      {"Fullscreen", "[false]", "false"},
      {"OpenMailto", json::Value({kSupportEmail}).dump(), "null"},
      {"LogError", "[{}]", "null"},
      {"LogError", "[null]", "null"},  // a record may come as null
      {"ImportDroppedPaths", "[[], {}]", "null"},
      {"ImportDroppedPaths", "[null, null]", "null"},
      {"OpenStorage", "[]", R"("")"},
      {"OpenLogs", "[]", R"("")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.arguments);
    EXPECT_EQ(resolved(c.method, c.arguments), c.result);
  }
}

TEST_F(AppTest, LibraryRecordsKeepEmptyListsAndNullReferences) {
  start();
  std::string id = importOne();
  json::Value detail = json::Value::parse(resolved("Detail", json::Value({id}).dump()));
  EXPECT_EQ(detail["id"], id);
  EXPECT_EQ(detail["title"], "a");
  // The field must be present and hold null rather than be left out, so the front end can tell "no
  // series" from a missing field.
  ASSERT_TRUE(detail.contains("seriesId"));
  EXPECT_TRUE(detail["seriesId"].is_null());
  EXPECT_EQ(detail["bookmarks"], json::Value::array());

  json::Value library = json::Value::parse(snapshot());
  EXPECT_EQ(library["series"], json::Value::array());
  ASSERT_EQ(library["books"].size(), 1u);
  EXPECT_TRUE(library["books"][0]["seriesId"].is_null());
  // The bound Library method is the library's own Snapshot encoded as JSON, with nothing added or
  // dropped.
  EXPECT_EQ(snapshot(), json::encode(app.books()->Snapshot()));
}

TEST_F(AppTest, ForwardedMethodsAnswerWhatTheLibraryAnswers) {
  start();
  std::string id = importOne();
  json::Value summary =
      json::Value::parse(resolved("Update", json::Value({id, {{"favorite", true}}}).dump()));
  EXPECT_EQ(summary["id"], id);
  EXPECT_EQ(summary["favorite"], true);
  // Null changes leave the book as it is and return the same summary.
  EXPECT_EQ(json::Value::parse(resolved("Update", json::Value({id, nullptr}).dump())), summary);

  json::Value added = json::Value::parse(resolved("AddSeries", R"(["漫画", "海贼王"])"));
  ASSERT_EQ(added["series"].size(), 1u);
  std::string seriesId = added["series"][0]["id"];
  json::Value renamed =
      json::Value::parse(resolved("RenameSeries", json::Value({seriesId, "航海王"}).dump()));
  EXPECT_EQ(renamed["series"][0]["name"], "航海王");
  EXPECT_EQ(json::Value::parse(resolved("RemoveSeries", json::Value({seriesId}).dump()))["series"],
            json::Value::array());

  json::Value settings = json::Value::parse(resolved("Settings", R"([{"theme": "night"}])"));
  EXPECT_EQ(settings["settings"]["theme"], "night");
  // Null settings change nothing and the answer is then the whole, unchanged snapshot.
  EXPECT_EQ(resolved("Settings", "[null]"), snapshot());

  json::Value removed = json::Value::parse(resolved("Remove", json::Value({id}).dump()));
  EXPECT_EQ(removed["books"], json::Value::array());
  EXPECT_EQ(removed, json::Value::parse(snapshot()));
}

TEST_F(AppTest, LibraryErrorsAreTheRejectionTextUnchanged) {
  start();
  std::string id = importOne();
  struct Case {
    const char* method;
    json::Value arguments;
    std::string_view error;
  };
  // Each library error comes back as the rejection text unchanged; Detail of a missing book is the
  // exception, answering with a message of its own rather than library::kBookNotFound.
  const Case cases[] = {
      {"Detail", {"missing"}, "找不到这本作品，可能已从书库移除。"},
      {"Update", {"missing", json::Value::object()}, library::kBookNotFound},
      {"Remove", {"missing"}, library::kBookNotFound},
      {"SaveCover", {"missing", "data:image/png;base64,AAAA"}, library::kBookNotFound},
      {"SaveCover", {id, "not a data url"}, library::kInvalidCover},
      {"AddSeries", {"小说", "x"}, library::kInvalidCategory},
      {"RenameSeries", {"series-gone", "x"}, library::kSeriesNotFound},
      {"RemoveSeries", {"series-gone"}, library::kSeriesNotFound},
      {"ImportDroppedPaths",
       {json::Value::array({put("b.txt")}), {{"category", "小说"}}},
       library::kInvalidImportCategory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.arguments.dump());
    EXPECT_EQ(rejected(c.method, c.arguments.dump()), c.error);
  }
  // Failing calls are not logged: only LogError and start-up write the log.
  EXPECT_FALSE(fs::exists(logFile));
}

TEST_F(AppTest, ReaderPreferencesAreReadAndChangedPerWork) {
  start();
  std::string id = importOne();
  auto args = [&](const json::Value& changes) { return json::Value({id, changes}).dump(); };
  // A work with no saved preferences reads these defaults, written in this key order.
  const std::string defaults = R"({"direction":"ltr","offset":"none","strip":false})";
  EXPECT_EQ(resolved("ReaderPreferences", json::Value({id}).dump()), defaults);
  EXPECT_EQ(resolved("SetReaderPreferences", args({{"direction", "rtl"}, {"strip", true}})),
            R"({"direction":"rtl","offset":"none","strip":true})");
  // Null changes keep the preferences stored before, while a plain string for the changes is
  // refused at the argument check.
  EXPECT_EQ(resolved("SetReaderPreferences", args(nullptr)),
            R"({"direction":"rtl","offset":"none","strip":true})");
  EXPECT_THAT(rejected("SetReaderPreferences", args("rtl")), HasSubstr("argument 2"));
  EXPECT_EQ(rejected("ReaderPreferences", R"(["missing"])"), library::kBookNotFound);

  resolved("Remove", json::Value({id}).dump());
  // Removing a work also drops its entry from the preferences file, so its id no longer appears
  // anywhere in it.
  EXPECT_EQ(readText(bookshelf + "/reader-preferences.json").find(id), std::string::npos);
}

TEST_F(AppTest, NotesAreSavedListedExportedAndRemovedPerWork) {
  start();
  std::string id = importOne("Harbour.txt");
  auto args = [&](const json::Value& second) { return json::Value({id, second}).dump(); };
  EXPECT_EQ(resolved("Annotations", json::Value({id}).dump()), "[]");

  json::Value record = {{"location", 1}, {"quote", "text"}, {"prefix", ""},    {"suffix", ""},
                        {"start", 0},    {"end", 4},        {"color", "blue"}, {"note", "mine"}};
  std::string text = resolved("SaveAnnotation", args(record));
  // The stored note keeps the sent fields in order and adds a 36-character id of hex digits and
  // dashes, plus creation and update times of 23 characters followed by Z.
  EXPECT_THAT(text, ::testing::MatchesRegex(
                        R"(\{"id":"[-0-9a-f]{36}","location":1,"quote":"text","prefix":"",)"
                        R"("suffix":"","start":0,"end":4,"color":"blue","note":"mine",)"
                        R"("createdAt":"[-0-9T:.]{23}Z","updatedAt":"[-0-9T:.]{23}Z"\})"));
  json::Value saved = json::Value::parse(text);
  EXPECT_EQ(json::Value::parse(resolved("Annotations", json::Value({id}).dump())),
            json::Value::array({saved}));
  // The exported Markdown starts with the title taken from the file name "Harbour", then the
  // work's origin line, a chapter heading, the quote as a block quote and the note.
  EXPECT_THAT(json::Value::parse(resolved("ExportAnnotations", json::Value({id}).dump()))
                  .get<std::string>(),
              StartsWith("# Harbour\n\n本地导入\n\n## 第 1 章\n\n> text\n\nmine\n"));

  record["color"] = "purple";
  EXPECT_EQ(rejected("SaveAnnotation", args(record)), library::kInvalidHighlightColor);
  EXPECT_THAT(rejected("SaveAnnotation", args({{"location", "1"}})), HasSubstr("argument 2"));
  for (const char* method : {"Annotations", "ExportAnnotations"}) {
    EXPECT_EQ(rejected(method, R"(["missing"])"), library::kBookNotFound);
  }
  // RemoveAnnotation takes the work's id and the note's id and resolves to null.
  EXPECT_EQ(resolved("RemoveAnnotation", args(saved["id"])), "null");
  EXPECT_EQ(resolved("Annotations", json::Value({id}).dump()), "[]");
}

TEST_F(AppTest, ExportedNotesAreWrittenWhereTheSaveDialogSays) {
  start();
  std::string id = importOne("Night/Harbour.txt");
  json::Value record = {
      {"location", 1}, {"quote", "text"}, {"start", 0}, {"end", 4}, {"color", "yellow"}};
  resolved("SaveAnnotation", json::Value({id, record}).dump());
  std::string markdown = json::Value::parse(resolved("ExportAnnotations", json::Value({id}).dump()))
                             .get<std::string>();
  // SaveAnnotationsFile takes the work's id and an interface locale that picks the dialog's texts.
  auto exportTo = [&](const char* locale) { return json::Value({id, locale}).dump(); };

  struct Case {
    const char* locale;
    const char* title;
    const char* fileName;
    const char* filterName;
  };
  // An empty locale uses the same texts as "zh-CN"; every locale keeps the title "Harbour" from
  // the file name and adds a localised word for notes.
  const Case cases[] = {
      {"zh-CN", "导出笔记", "Harbour 笔记.md", "Markdown 文件"},
      {"", "导出笔记", "Harbour 笔记.md", "Markdown 文件"},
      {"zh-TW", "匯出筆記", "Harbour 筆記.md", "Markdown 檔案"},
      {"en", "Export notes", "Harbour notes.md", "Markdown files"},
      {"ja", "ノートを書き出す", "Harbour ノート.md", "Markdown ファイル"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    shell.saveDialogs.clear();
    std::string target = dir / (std::string("out/") + c.fileName);
    fs::create_directories(dir / "out");
    shell.saveAnswer = target;
    // The result is the chosen path as a JSON string, and the file holds exactly the
    // ExportAnnotations text with permission bits 0644.
    EXPECT_EQ(resolved("SaveAnnotationsFile", exportTo(c.locale)), json::Value(target).dump());
    ASSERT_EQ(shell.saveDialogs.size(), 1u);
    EXPECT_EQ(shell.saveDialogs[0].title, c.title);
    EXPECT_EQ(shell.saveDialogs[0].fileName, c.fileName);
    EXPECT_EQ(shell.saveDialogs[0].filterName, c.filterName);
    EXPECT_THAT(shell.saveDialogs[0].patterns, ElementsAre("*.md"));
    EXPECT_EQ(readText(target), markdown);
    EXPECT_EQ(testing::permissionBits(target), 0644u);
  }

  // An existing file the user chose to replace is replaced whole.
  std::string existing = dir / "out/old.md";
  // The old file is far longer than the Markdown, so any leftover tail would show if it were
  // overwritten in place rather than replaced whole.
  writeText(existing, std::string(100000, 'x'));
  shell.saveAnswer = existing;
  resolved("SaveAnnotationsFile", exportTo("en"));
  EXPECT_EQ(readText(existing), markdown);

  // An empty answer is a cancelled dialog and resolves to null; a failing dialog rejects with its
  // own text; a missing target folder rejects with the system's error text.
  shell.saveAnswer = std::string();
  EXPECT_EQ(resolved("SaveAnnotationsFile", exportTo("en")), "null");
  shell.saveAnswer = fail("no display");
  EXPECT_EQ(rejected("SaveAnnotationsFile", exportTo("en")), "no display");
  shell.saveAnswer = dir / "no-such-folder/notes.md";
  EXPECT_THAT(rejected("SaveAnnotationsFile", exportTo("en")), HasSubstr("No such file"));

  // An unknown work asks nothing of the user.
  shell.saveDialogs.clear();
  EXPECT_EQ(rejected("SaveAnnotationsFile", R"(["missing", "en"])"), library::kBookNotFound);
  EXPECT_THAT(shell.saveDialogs, IsEmpty());
}

TEST_F(AppTest, ExportFileNamesAreOneSafeNameMadeOfTheTitle) {
  start();
  std::string id = importOne("a.txt");
  struct Case {
    std::string title;
    std::string fileName;
  };
  // Each "港" is three bytes in UTF-8; 80 of them give 240 bytes plus 9 for " notes.md", 249 in
  // all, while 90 would give 279, above the 255-byte limit checked below.
  std::string longTitle;
  for (int i = 0; i < 90; ++i) longTitle += "港";
  std::string cut;
  for (int i = 0; i < 80; ++i) cut += "港";
  // Leading dots are dropped, a slash and a tab each become an underscore, and a long title is cut
  // to 80 characters before the suffix.
  const Case cases[] = {
      {"..hidden", "hidden notes.md"},
      {"a/b\tc", "a_b_c notes.md"},
      {longTitle, cut + " notes.md"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    resolved("Update", json::Value({id, {{"title", c.title}}}).dump());
    shell.saveDialogs.clear();
    resolved("SaveAnnotationsFile", json::Value({id, "en"}).dump());
    ASSERT_EQ(shell.saveDialogs.size(), 1u);
    EXPECT_EQ(shell.saveDialogs[0].fileName, c.fileName);
    EXPECT_LE(shell.saveDialogs[0].fileName.size(), 255u);
  }
}

// Fullscreen

TEST_F(AppTest, FullscreenAsksTheShellEveryTimeAndAnnouncesOnlyChanges) {
  start();
  struct Step {
    const char* wanted;
    bool state;
    bool announced;
  };
  // Starting from not fullscreen, null toggles the state. Each step's request reaches the shell
  // even when nothing changes, but the event is only emitted on a real change. For example, the
  // third step asks for false while already false: a request, no event.
  const Step steps[] = {
      {"null", true, true}, {"null", false, true}, {"false", false, false},
      {"true", true, true}, {"true", true, false}, {"null", false, true},
  };
  std::vector<bool> requests;
  std::vector<std::pair<std::string, std::string>> events;
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string("Fullscreen ") + step.wanted + " -> " +
                 (step.state ? "true" : "false"));
    std::string expected = step.state ? "true" : "false";
    EXPECT_EQ(resolved("Fullscreen", std::string("[") + step.wanted + "]"), expected);
    requests.push_back(step.state);
    // The event carries the new state as a one-element array, e.g. "[true]".
    if (step.announced) events.emplace_back("window:fullscreen:changed", "[" + expected + "]");
    EXPECT_EQ(shell.fullscreenRequests, requests);
    EXPECT_EQ(shell.events, events);
    EXPECT_EQ(resolved("FullscreenState", "[]"), expected);
  }
}

// Import

TEST_F(AppTest, DroppedPathsMustAllBeAbsolute) {
  start();
  std::string before = snapshot();
  std::string good = put("a.txt");
  // One relative or empty path anywhere in the list rejects the whole call, even when an absolute,
  // existing path sits beside it.
  for (json::Value paths : {json::Value{good, "b.txt"}, json::Value{"./a.txt"}, json::Value{""},
                            json::Value{"in/a.txt", good}}) {
    SCOPED_TRACE(paths.dump());
    EXPECT_EQ(rejected("ImportDroppedPaths", json::Value({paths, nullptr}).dump()),
              "拖入的文件路径无效。");
  }
  EXPECT_EQ(snapshot(), before);
  // Not even the books folder is made, so the rejection comes before any import step.
  EXPECT_FALSE(fs::exists(bookshelf + "/books"));
}

TEST_F(AppTest, DroppedAbsolutePathsAreImportedWithTheOptions) {
  start();
  json::Value paths = {put("a.txt"), put("notes/b.md", "# b")};
  json::Value result = json::Value::parse(
      resolved("ImportDroppedPaths", json::Value({paths, {{"category", "漫画"}}}).dump()));
  // The result reports counts and per-file error texts, and the returned books all carry the
  // category from the options.
  EXPECT_EQ(result["result"],
            (json::Value{{"added", 2}, {"skipped", 0}, {"errors", json::Value::array()}}));
  ASSERT_EQ(result["books"].size(), 2u);
  for (const json::Value& book : result["books"]) EXPECT_EQ(book["category"], "漫画");
  json::Value stored = json::Value::parse(snapshot());
  EXPECT_EQ(stored["books"], result["books"]);
}

TEST_F(AppTest, ImportDialogsSpeakTheInterfaceLocale) {
  start();
  struct Case {
    const char* locale;
    const char* filesTitle;
    const char* filterName;
    const char* folderTitle;
  };
  const Case english = {"en", "Import works into your library", "Supported reading formats",
                        "Select an image collection, a document folder, or an existing output "
                        "folder"};
  const Case japanese = {"ja", "ライブラリに作品をインポート", "対応しているファイル形式",
                         "画像集、文書フォルダー、既存の output フォルダーを選択"};
  const Case chinese = {"", "导入你的阅读收藏", "支持的阅读格式",
                        "选择图片集、文档文件夹或现有 output 资料目录"};
  // Only "en" and "ja" match exactly; every other value, including "EN", "en-US", "ja-JP", "zh-TW"
  // and "fr", falls back to the Chinese texts.
  std::vector<Case> cases = {english, japanese};
  for (const char* other : {"zh-TW", "zh-CN", "", "EN", "en-US", "ja-JP", "fr"}) {
    Case c = chinese;
    c.locale = other;
    cases.push_back(c);
  }
  std::string before = snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    shell.filesDialogs.clear();
    shell.folderDialogs.clear();
    // Both dialogs are cancelled: nothing is chosen, nothing imported.
    std::string arguments = json::Value({json::Value::object(), c.locale}).dump();
    EXPECT_EQ(resolved("ImportFiles", arguments), "null");
    EXPECT_EQ(resolved("ImportFolder", arguments), "null");
    ASSERT_EQ(shell.filesDialogs.size(), 1u);
    EXPECT_EQ(shell.filesDialogs[0].title, c.filesTitle);
    EXPECT_EQ(shell.filesDialogs[0].filterName, c.filterName);
    EXPECT_THAT(shell.filesDialogs[0].patterns, ::testing::ElementsAreArray(kPatterns));
    EXPECT_THAT(shell.folderDialogs, ElementsAre(c.folderTitle));
  }
  EXPECT_EQ(snapshot(), before);
}

TEST_F(AppTest, ChosenFilesAndFolderAreImported) {
  start();
  shell.filesAnswer = std::vector<std::string>{put("a.txt"), put("b.md")};
  json::Value files =
      json::Value::parse(resolved("ImportFiles", R"([{"category": "杂志"}, "en"])"));
  EXPECT_EQ(files["result"]["added"], 2);
  ASSERT_EQ(files["books"].size(), 2u);
  EXPECT_EQ(files["books"][0]["category"], "杂志");

  put("Scans/p1.jpg", "jpg");
  put("Scans/p2.jpg", "jpg");
  shell.folderAnswer = dir / "in/Scans";
  // Null options are accepted. The chosen folder of two images becomes one work, which is why
  // "added" is 1 and the library then holds three books.
  json::Value folder = json::Value::parse(resolved("ImportFolder", "[null, \"zh-CN\"]"));
  EXPECT_EQ(folder["result"]["added"], 1);
  EXPECT_EQ(folder["books"].size(), 3u);
  EXPECT_EQ(json::encode(app.books()->Snapshot()), snapshot());

  // What the library refuses comes back unchanged.
  EXPECT_EQ(rejected("ImportFiles", R"([{"category": "小说"}, "en"])"),
            library::kInvalidImportCategory);
}

TEST_F(AppTest, FailingDialogRejectsWithItsText) {
  start();
  std::string before = snapshot();
  shell.filesAnswer = fail("no portal for file chooser");
  shell.folderAnswer = fail("no display");
  EXPECT_EQ(rejected("ImportFiles", R"([{}, "en"])"), "no portal for file chooser");
  EXPECT_EQ(rejected("ImportFolder", R"([{}, "en"])"), "no display");
  EXPECT_EQ(snapshot(), before);
}

TEST_F(AppTest, NonRegularFilesAreImportErrorsAndNothingWaitsOnThem) {
  start();
  std::string good = put("good.txt");
  std::string fifo = dir / "in/pipe.pdf";
  // Opening a FIFO for reading blocks until a writer appears, so an import that opened these files
  // to read them would hang.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  std::string device = dir / "in/zero.pdf";
  fs::create_symlink("/dev/zero", device);
  put("folder/inner.txt");
  std::string innerFifo = dir / "in/folder/inner-pipe.md";
  ASSERT_EQ(::mkfifo(innerFifo.c_str(), 0644), 0);

  json::Value paths = {fifo, device, good, dir / "in/folder"};
  // The import runs on another thread, so a hang fails the test after 20 seconds instead of
  // stalling it.
  auto imported = std::async(std::launch::async, [&] {
    return resolved("ImportDroppedPaths", json::Value({paths, nullptr}).dump());
  });
  if (imported.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "the import waits on a pipe";
    // Give the blocked reader its end of file, so that the test can finish.
    for (const std::string& pipe : {fifo, innerFifo}) {
      // A non-blocking open for writing only succeeds when a reader already holds the pipe open;
      // closing it then gives that reader end of file and lets it return.
      int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
    }
  }
  json::Value result = json::Value::parse(imported.get());
  EXPECT_EQ(result["result"]["added"], 2);  // good.txt and folder/inner.txt
  std::vector<std::string> errors = result["result"]["errors"];
  // A pipe met inside a folder is no document of it and is passed over.
  EXPECT_THAT(errors, ElementsAre(StartsWith("pipe.pdf："), StartsWith("zero.pdf：")));
  for (const std::string& error : errors) EXPECT_THAT(error, HasSubstr("not a regular file"));
  // The library is free again.
  EXPECT_EQ(json::Value::parse(snapshot())["books"].size(), 2u);
}

TEST_F(AppTest, APathWithANulIsAnErrorForThatPathAlone) {
  start();
  std::string pdf = put("x.pdf", "%PDF-1.4");
  std::string good = put("b.txt");
  // The length-taking constructor keeps the NUL and the text after it inside the string; cut at
  // the NUL, the path would name the real x.pdf instead.
  json::Value paths = {pdf + std::string("\0junk.docx", 10), good};
  json::Value result =
      json::Value::parse(resolved("ImportDroppedPaths", json::Value({paths, nullptr}).dump()));
  // Only the path holding the NUL fails; the other path in the same call is still imported.
  EXPECT_EQ(result["result"]["added"], 1);
  ASSERT_EQ(result["result"]["errors"].size(), 1u);
  EXPECT_THAT(result["result"]["errors"][0].get<std::string>(), HasSubstr("NUL"));
  ASSERT_EQ(result["books"].size(), 1u);
  EXPECT_EQ(result["books"][0]["title"], "b");
}

TEST_F(AppTest, FoldersAre0755WhateverTheUmask) {
  // A umask of 077 would make a plain folder creation 0700, so 0755 under both masks shows the
  // host sets the bits itself.
  for (mode_t mask : {mode_t(0), mode_t(077)}) {
    SCOPED_TRACE(mask);
    mode_t previous = ::umask(mask);
    std::string root = dir / ("umask-" + std::to_string(mask));
    // A fresh data path below `root` that does not exist yet, so every level named below is
    // created by the host.
    ScopedEnvironment::set("VELLORA_DATA_DIR", root + "/deep/data");
    App host;
    host.initBackend();
    ASSERT_FALSE(host.failure());
    json::Value args = {json::Value::array({put("a.txt")}), nullptr};
    json::Value result =
        json::Value::parse(callBoundMethod(host, "ImportDroppedPaths", args.dump()).text);
    std::string id = result["books"][0]["id"];
    (void)callBoundMethod(host, "LogError", R"([{"message": "x"}])");
    ::umask(previous);
    for (const std::string& folder :
         {root, root + "/deep", root + "/deep/data", root + "/deep/data/bookshelf",
          root + "/deep/data/bookshelf/books", root + "/deep/data/bookshelf/books/" + id,
          root + "/deep/data/electron-profile", root + "/deep/data/electron-profile/logs"}) {
      EXPECT_EQ(testing::permissionBits(folder), 0755u) << folder;
    }
  }
}

// System

TEST_F(AppTest, OnlyTheSupportAddressIsMailed) {
  start();
  // Only this exact address is accepted; it is opened as "mailto:" followed by the address.
  const std::string address(kSupportEmail);
  EXPECT_EQ(resolved("OpenMailto", json::Value({address}).dump()), "null");
  EXPECT_THAT(shell.opened, ElementsAre("mailto:" + address));

  std::string upper = address;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Case changes, surrounding spaces, a "mailto:" prefix, another address and an empty string are
  // all refused, and none reaches the shell.
  for (const std::string& other : {upper, " " + address, address + " ", "mailto:" + address,
                                   std::string("someone@example.com"), std::string()}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(rejected("OpenMailto", json::Value({other}).dump()), "无效的客服邮箱");
  }
  EXPECT_EQ(shell.opened.size(), 1u);
}

TEST_F(AppTest, FoldersAreOpenedAsFileUris) {
  start();
  ASSERT_FALSE(fs::exists(logDir));
  EXPECT_EQ(resolved("OpenLogs", "[]"), R"("")");
  EXPECT_TRUE(fs::is_directory(logDir));
  EXPECT_EQ(resolved("OpenStorage", "[]"), R"("")");
  EXPECT_THAT(shell.opened, ElementsAre("file://" + logDir, "file://" + bookshelf));
}

TEST_F(AppTest, LogFolderThatCannotBeMadeIsRejected) {
  start();
  // A file where the log folder's parent should be makes the folder impossible to create, so
  // OpenLogs rejects without asking the shell to open anything.
  writeText(data + "/electron-profile", "a file, not a folder");
  EXPECT_THAT(rejected("OpenLogs", "[]"), Not(IsEmpty()));
  EXPECT_THAT(shell.opened, IsEmpty());
}

TEST_F(AppTest, ShellThatCannotOpenRejectsWithItsText) {
  start();
  shell.openAnswer = fail("no handler for the URI");
  for (const char* method : {"OpenLogs", "OpenStorage"}) {
    EXPECT_EQ(rejected(method, "[]"), "no handler for the URI") << method;
  }
  // The shell's failure text passes through unchanged for all three opening methods.
  EXPECT_EQ(rejected("OpenMailto", json::Value({kSupportEmail}).dump()), "no handler for the URI");
}

// Without HOME and XDG_CONFIG_HOME the log directory is relative to the working directory; it must
// still open as that folder.
TEST_F(AppTest, RelativeLogFolderOpensBelowTheWorkingDirectory) {
  // With test mode off and neither HOME nor XDG_CONFIG_HOME set, the log folder is the relative
  // .config path from the location table.
  ScopedEnvironment::set("VELLORA_TEST", std::nullopt);
  ScopedEnvironment::set("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnvironment::set("HOME", std::nullopt);
  start();
  fs::path previous = fs::current_path();
  // The working directory changes only around the call and is put back before any check, so a
  // failing expectation cannot leave it changed.
  fs::current_path(dir.path());
  shell::CallOutcome outcome = call("OpenLogs", "[]");
  fs::current_path(previous);

  std::string expected = dir / ".config/vellora-local-reader/logs";
  EXPECT_EQ(outcome.kind, Kind::Resolved) << outcome.text;
  EXPECT_TRUE(fs::is_directory(expected));
  // The opened URI carries the absolute folder, found from the working directory at the time of
  // the call.
  EXPECT_THAT(shell.opened, ElementsAre("file://" + expected));
}

TEST_F(AppTest, FrontEndErrorsAreLoggedWithDefaults) {
  start();
  struct Case {
    const char* payload;
    json::Value record;  // without "ts"
  };
  // A missing or empty source becomes "renderer" and a missing or empty message "Unknown renderer
  // error"; name, stack and componentStack are kept as given, and each call appends one line.
  const Case cases[] = {
      {"{}", {{"message", "Unknown renderer error"}, {"source", "renderer"}}},
      {R"({"source": "", "message": "", "name": "Error"})",
       {{"message", "Unknown renderer error"}, {"name", "Error"}, {"source", "renderer"}}},
      {R"({"source": "window-error", "message": "boom"})",
       {{"message", "boom"}, {"source", "window-error"}}},
      {R"({"source": "react-error-boundary", "name": "TypeError", "message": "x is undefined",
           "stack": "at render", "componentStack": "in Reader"})",
       {{"componentStack", "in Reader"},
        {"message", "x is undefined"},
        {"name", "TypeError"},
        {"source", "react-error-boundary"},
        {"stack", "at render"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolved("LogError", std::string("[") + c.payload + "]"), "null") << c.payload;
  }
  auto written = lines(logFile);
  ASSERT_EQ(written.size(), std::size(cases));
  for (std::size_t i = 0; i < written.size(); ++i) {
    SCOPED_TRACE(cases[i].payload);
    json::Value record = json::Value::parse(written[i]);
    EXPECT_TRUE(record["ts"].is_string());
    // The timestamp varies between runs, so it is only checked to be text and then removed before
    // the comparison.
    record.erase("ts");
    EXPECT_EQ(record, cases[i].record);
  }
}

// Account and orders

TEST_F(AppTest, DamagedTranslationStateIsLoggedShownAndQuits) {
  // The translation state is read after the library, so the library still opens and is served
  // while the start-up is marked as failed.
  writeText(data + "/translation-client.json", "{broken");
  app.initBackend();
  ASSERT_TRUE(app.failure());
  EXPECT_EQ(app.failure()->message, translation::kDamagedState);
  EXPECT_EQ(app.failureTitle(), "翻译账号暂时无法打开");
  auto written = lines(logFile);
  ASSERT_EQ(written.size(), 1u);
  json::Value record = json::Value::parse(written[0]);
  EXPECT_EQ(record["source"], "startup-translation-init");
  EXPECT_EQ(record["message"], translation::kDamagedState);
  // The library was opened before and stays so.
  EXPECT_NE(resolved("Library", "[]"), "");
  // The damaged file is left as it was rather than replaced with a fresh state.
  EXPECT_EQ(readText(data + "/translation-client.json"), "{broken");

  app.startup(shell);
  EXPECT_THAT(shell.calls, ElementsAre("showErrorDialog", "quit"));
  EXPECT_THAT(shell.errorDialogs, ElementsAre(std::pair<std::string, std::string>(
                                      "翻译账号暂时无法打开", translation::kDamagedState)));
}

TEST_F(AppTest, TranslationMethodsFailClearlyWithoutTheClient) {
  // Failing on the library stops start-up before the translation client is made, so it stays null.
  writeText(bookshelf + "/library.json", "not json");
  app.initBackend();
  ASSERT_TRUE(app.failure());
  EXPECT_EQ(app.translationClient(), nullptr);
  for (const auto& [method, arguments] :
       std::vector<std::pair<const char*, const char*>>{{"AccountMe", "[]"},
                                                        {"AccountLedger", "[0, 8]"},
                                                        {"OrderPricing", "[]"},
                                                        {"Orders", R"([""])"}}) {
    SCOPED_TRACE(method);
    // Each translation method then rejects with the same text used as the failure title for
    // damaged translation state.
    EXPECT_EQ(rejected(method, arguments), "翻译账号暂时无法打开");
  }
}

// The host against a stand-in of the translation service.
class AppServiceTest : public AppTest {
 protected:
  standin::Service service;
  const std::string email = "reader@example.com";
  const std::string password = "correct-horse-1";

  void SetUp() override {
    AppTest::SetUp();
    service.start();
    ScopedEnvironment::set("VELLORA_TRANSLATION_URL", service.url());
  }

  json::Value resolvedJson(std::string_view method, const json::Value& arguments) {
    return json::Value::parse(resolved(method, arguments.dump()));
  }

  // The recharge dialog page the content server answers for a region: status and body.
  std::pair<int, std::string> dialog(const std::string& region) {
    // Asks the host's content handler directly, with no HTTP connection, for the recharge page of
    // one region.
    assets::HttpResponse answer =
        app.AssetHandler().ServeHTTP({.path = "/__vellora/dialog/recharge/" + region});
    // The body is read whole into a buffer of its full size; a failed read shows as a test
    // failure.
    std::string body(answer.body.size(), '\0');
    EXPECT_TRUE(answer.body.read(0, body.data(), body.size()));
    return {answer.status, body};
  }
};

TEST_F(AppServiceTest, AccountMethodsForwardAndWrapTheirResults) {
  start();
  // Signed out, the account state is a null account with no pending or uploading work.
  EXPECT_EQ(resolved("AccountMe", "[]"), R"({"account":null,"pending":false,"uploading":false})");
  std::string id = service.addAccount(email, password, 300);

  json::Value signedIn = resolvedJson("AccountLogin", {"login", email, password, false});
  // Sign-in wraps the account under "account", with the balance given when the account was added.
  EXPECT_EQ(signedIn, json::Value({{"account", {{"id", id}, {"email", email}, {"balance", 300}}}}));
  json::Value me = resolvedJson("AccountMe", json::Value::array());
  EXPECT_EQ(me["account"]["id"], id);
  // A limit of 8 is accepted and 101 refused; registering with the fourth argument false is
  // refused for the terms not being accepted.
  EXPECT_EQ(resolved("AccountLedger", "[0, 8]"), R"({"ledger":[],"next_cursor":null,"total":0})");
  EXPECT_EQ(rejected("AccountLedger", "[0, 101]"), translation::kInvalidLedgerLimit);
  EXPECT_EQ(rejected("AccountLogin", R"(["register", "x@example.com", "pass-word-1", false])"),
            translation::kTermsNotAccepted);
  EXPECT_EQ(resolved("AccountChangePassword", json::Value({password, "new-pass-word-2"}).dump()),
            R"({"ok":true})");
  EXPECT_EQ(resolved("AccountLogout", "[]"), R"({"ok":true})");
  EXPECT_EQ(resolved("AccountMe", "[]"), R"({"account":null,"pending":false,"uploading":false})");
}

TEST_F(AppServiceTest, OrderMethodsForwardAndWrapTheirResults) {
  start();
  service.addAccount(email, password);
  resolved("AccountLogin", json::Value({"login", email, password, false}).dump());

  json::Value order = resolvedJson(
      "CreateOrder",
      {{{"id", 11}, {"amount", "1.00"}, {"points", 100}, {"bonus_points", 0}, {"currency", "USD"}},
       "paypal",
       "en"});
  // CreateOrder wraps its order in an object with the single key "order".
  ASSERT_EQ(order.size(), 1u);
  std::string id = order["order"]["id"];
  EXPECT_EQ(order["order"]["channel"], "paypal");
  EXPECT_EQ(order["order"]["points"], 100);

  // An empty filter lists every order, while "paid" lists none, since the new order has not been
  // paid.
  json::Value listed = resolvedJson("Orders", {""});
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], id);
  EXPECT_EQ(resolved("Orders", R"(["paid"])"), "[]");
  EXPECT_EQ(resolvedJson("OrderDetail", {id})["id"], id);
  EXPECT_EQ(rejected("OrderDetail", R"(["nope"])"), translation::kInvalidOrderId);

  // Opening the checkout page goes through the host to the shell.
  json::Value opened = resolvedJson("OrderAction", {id, "open-checkout"});
  EXPECT_EQ(opened["order"]["id"], id);
  EXPECT_THAT(shell.opened, ElementsAre(order["order"]["checkout_url"].get<std::string>()));
  json::Value closed = resolvedJson("OrderAction", {id, "close"});
  EXPECT_EQ(closed["order"]["state"], "closed");
  EXPECT_EQ(rejected("OrderAction", json::Value({id, "pay"}).dump()),
            translation::kInvalidOrderAction);

  resolved("AccountLogout", "[]");
  // Signed out, pricing is null and the order list empty, while asking for one order requires
  // signing in.
  EXPECT_EQ(resolved("OrderPricing", "[]"), "null");
  EXPECT_EQ(resolved("Orders", R"([""])"), "[]");
  EXPECT_EQ(rejected("OrderDetail", json::Value({id}).dump()), translation::kSignInFirst);
}

TEST_F(AppServiceTest, PricingRegistersTheRechargeDialogPagesItCarries) {
  start();
  service.addAccount(email, password);
  resolved("AccountLogin", json::Value({"login", email, password, false}).dump());
  // No recharge page is served until a price list carrying one has been fetched.
  EXPECT_EQ(dialog("zh").first, 404);

  // The stand-in's own price list has a page for "zh" only.
  json::Value pricing = resolvedJson("OrderPricing", json::Value::array());
  ASSERT_EQ(pricing["regions"].size(), 2u);
  std::string zhPage = pricing["regions"][0]["dialog_html"];
  EXPECT_FALSE(pricing["regions"][1].contains("dialog_html"));
  // The served page is exactly the dialog_html of its region, with status 200.
  EXPECT_EQ(dialog("zh"), std::make_pair(200, zhPage));
  EXPECT_EQ(dialog("intl").first, 404);

  // Later pages replace earlier ones; a region without a page, or of another name, changes nothing.
  service.setPricing({{"regions",
                       {{{"region", "zh"}, {"currency", "CNY"}},
                        {{"region", "intl"}, {"currency", "USD"}, {"dialog_html", "<p>intl</p>"}},
                        {{"region", "eu"}, {"currency", "EUR"}, {"dialog_html", "<p>eu</p>"}}}}});
  pricing = resolvedJson("OrderPricing", json::Value::array());
  EXPECT_EQ(pricing["regions"][1]["dialog_html"], "<p>intl</p>");
  EXPECT_EQ(dialog("zh"), std::make_pair(200, zhPage));
  EXPECT_EQ(dialog("intl"), std::make_pair(200, std::string("<p>intl</p>")));
  EXPECT_EQ(dialog("eu").first, 404);
}

// Walks every file below `folder` and names those that hold `secret`.
std::vector<std::string> filesHolding(const std::string& folder, const std::string& secret) {
  std::vector<std::string> found;
  // Walks the folder and every folder inside it; only regular files are read, each in full, and
  // any file containing the text is listed.
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    if (readText(entry.path().string()).find(secret) != std::string::npos) {
      found.push_back(entry.path().string());
    }
  }
  return found;
}

TEST_F(AppServiceTest, SignedInTokenNeverReachesTheDiskInClear) {
  start();
  std::string id = service.addAccount(email, password);
  resolved("AccountLogin", json::Value({"login", email, password, false}).dump());
  // AccountMe shows the id, proving the sign-in worked before the files are searched.
  EXPECT_NE(resolved("AccountMe", "[]").find(id), std::string::npos);
  // Something in the log too, so that its folder is searched as well.
  resolved("LogError", R"([{"source": "window-error", "message": "boom"}])");

  std::string token = service.tokenOf(id);
  ASSERT_THAT(token, Not(IsEmpty()));
  ASSERT_TRUE(fs::exists(data + "/translation-client.json"));
  ASSERT_TRUE(fs::exists(logFile));
  // The vault's key lives in the user configuration folder, which is searched too.
  ASSERT_TRUE(fs::exists(dir / "config/vellora-local-reader"));
  // The search covers the whole temporary folder: data, log, home and the user configuration
  // folder, neither of which may hold the token or password as plain text.
  EXPECT_THAT(filesHolding(dir.path(), token), IsEmpty());
  EXPECT_THAT(filesHolding(dir.path(), password), IsEmpty());
}

// Translation tasks.

// Calls `check` until it holds, for at most ten seconds.
bool within10s(const std::function<bool()>& check) {
  // Polls every 20 ms until the deadline, then checks once more, so a condition that turns true
  // just at the deadline still passes.
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
    if (check()) return true;
  }
  return check();
}

TEST_F(AppServiceTest, TranslationTaskFromSubmissionToTheStoredPages) {
  start();
  service.addAccount(email, password, 100);
  resolved("AccountLogin", json::Value({"login", email, password, false}).dump());
  put("扫描/p1.png", "page one");
  put("扫描/p2.png", "page two");
  std::string epub = put("novel.epub", "PK not really");
  // The folder of two images becomes one work and the EPUB another; the loop below tells them
  // apart by format.
  json::Value imported = resolvedJson(
      "ImportDroppedPaths", {json::Value::array({dir / "in/扫描", epub}), json::Value::object()});
  std::string id;
  std::string epubId;
  for (const json::Value& book : imported["books"]) {
    (book["format"] == "EPUB" ? epubId : id) = book["id"];
  }

  EXPECT_EQ(rejected("TranslationSubmit", json::Value({epubId, "ja", "en"}).dump()),
            translation::kUnsupportedWork);
  json::Value submitted = resolvedJson("TranslationSubmit", {id, "ja", "zh-Hans"});
  EXPECT_EQ(submitted["account"]["email"], email);
  // Right after submitting, the account state shows work both pending and uploading.
  EXPECT_EQ(submitted["pending"], true);
  EXPECT_EQ(submitted["uploading"], true);

  // The stand-in translates a page each time the tasks are listed.
  json::Value status;
  ASSERT_TRUE(within10s([&] {
    status = resolvedJson("TranslationStatus", json::Value::array());
    // Done once the "uploading" key has gone and the single task has succeeded.
    return !status.contains("uploading") && status["tasks"].size() == 1 &&
           status["tasks"][0]["status"] == "succeeded";
  })) << status;
  EXPECT_EQ(status["pending"], false);
  json::Value task = status["tasks"][0];
  EXPECT_EQ(task["book_id"], id);
  EXPECT_EQ(task["can_download"], true);

  json::Value downloaded = resolvedJson("TranslationDownload", json::Value::array({task["id"]}));
  // The download answer has two keys: the updated book and the new translation state.
  EXPECT_EQ(downloaded.size(), 2u);
  EXPECT_EQ(downloaded["book"]["id"], id);
  EXPECT_EQ(downloaded["state"]["tasks"][0]["id"], task["id"]);

  json::Value detail = resolvedJson("Detail", {id});
  // The downloaded translation is stored as two numbered pages, and each page's entries carry
  // their translated text.
  ASSERT_EQ(detail["translationPages"].size(), 2u);
  EXPECT_EQ(detail["translationPages"][1]["number"], 2);
  ASSERT_EQ(detail["pages"][1]["entries"].size(), 2u);
  EXPECT_EQ(detail["pages"][1]["entries"][0]["translated"], "第 2 页第 1 段译文");
  EXPECT_EQ(detail["pages"][0]["entries"][1]["translated"], "第 1 页第 2 段译文");

  // A task id sent as text is refused by the argument check; id 0 is refused as invalid, and
  // retrying with nothing pending is refused.
  EXPECT_EQ(rejected("TranslationDownload", R"(["1"])"), "argument 1: expected a whole number");
  EXPECT_EQ(rejected("TranslationContinue", "[0]"), translation::kInvalidTaskId);
  EXPECT_EQ(rejected("TranslationRetry", "[]"), translation::kNothingPendingForAccount);
}

// Stopping the real program.

// Takes connections and never reads from them nor answers: a service that hangs.
class SilentService {
 public:
  SilentService() {
    // SOCK_CLOEXEC keeps the descriptor out of the program the test starts.
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The address is zeroed, so the port is 0 and the system picks a free one; getsockname then
    // reads back the port chosen.
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot listen");
    }
    port_ = ntohs(address.sin_port);
    // Waiting at most 50 ms per poll lets the thread see a stop request soon; accepted connections
    // are kept open and never read, so a request sent to them gets no answer.
    acceptor_ = std::jthread([this](std::stop_token stop) {
      while (!stop.stop_requested()) {
        pollfd ready{.fd = listener_, .events = POLLIN, .revents = 0};
        if (::poll(&ready, 1, 50) <= 0) continue;
        int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        // The mutex guards the list shared with accepted(), which the test thread reads while this
        // thread appends.
        std::lock_guard lock(mutex_);
        if (connection >= 0) connections_.push_back(connection);
      }
    });
  }
  ~SilentService() {
    // The thread is stopped and joined before any descriptor is closed, so no accept runs against
    // a closed listener.
    acceptor_.request_stop();
    acceptor_.join();
    for (int connection : connections_) ::close(connection);
    ::close(listener_);
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::size_t accepted() {
    std::lock_guard lock(mutex_);
    return connections_.size();
  }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::vector<int> connections_;
  std::jthread acceptor_;
};

// The program in browser mode on a data folder below `dir`, pointed at `serviceUrl`.
class ProgramRun {
 public:
  // Starts the binary in --serve mode with only the listed variables, so nothing from the test's
  // own environment reaches it; its standard error goes to a file shown when start-up fails.
  ProgramRun(const TempDir& dir, const std::string& serviceUrl)
      : program_(
            VELLORA_BINARY, {"--serve"},
            {"PATH=/usr/bin:/bin", "HOME=" + dir / "home", "XDG_CONFIG_HOME=" + dir / "config",
             "VELLORA_TEST=1", "VELLORA_DATA_DIR=" + dir / "data",
             "VELLORA_CATALOG_DIR=" + dir / "no-catalog", "VELLORA_TRANSLATION_URL=" + serviceUrl},
            dir / "stderr.txt") {
    // The first output line gives the address and token; without one within ten seconds, the port
    // stays 0 and started() reports false.
    auto address = testing::readAddressLine(program_.firstLine(std::chrono::seconds(10)));
    if (address) address_ = *address;
  }

  bool started() const { return address_.port > 0; }
  testing::Program& program() { return program_; }

  // A bound call on a connection of its own; its answer's status and body, or nothing when none
  // came.
  static std::optional<std::pair<int, std::string>> call(const testing::Address& address,
                                                         std::string_view method,
                                                         const json::Value& arguments) {
    // Static and given the address, so it can run on another thread without the ProgramRun; the
    // 60-second read timeout keeps a call to a hung program from waiting forever.
    httplib::Client client("127.0.0.1", address.port);
    client.set_read_timeout(60);
    // Every call is a POST to /__vellora/ipc/ followed by the method name, carrying the token in a
    // header and the arguments as the JSON body.
    auto answer =
        client.Post("/__vellora/ipc/" + std::string(method), {{"X-Vellora-Token", address.token}},
                    arguments.dump(), "application/json");
    if (!answer) return std::nullopt;
    return std::pair(answer->status, answer->body);
  }

  // The result of a call that must resolve.
  json::Value resolved(std::string_view method, const json::Value& arguments) const {
    auto answer = call(address_, method, arguments);
    if (!answer || answer->first != 200) {
      ADD_FAILURE() << method << ": " << (answer ? answer->second : "no answer");
      // Returns null on failure so the test goes on and reports the cause; the result of a
      // successful call sits in the body's "result" field.
      return nullptr;
    }
    return json::Value::parse(answer->second)["result"];
  }

  const testing::Address& address() const { return address_; }

 private:
  testing::Program program_;
  testing::Address address_;
};

// Turns a wait status into "exit N" for a normal exit or "signal N" for a death by signal, and
// says "still running" when no status came before the timeout.
std::string exitText(std::optional<int> status) {
  if (!status) return "still running";
  if (WIFEXITED(*status)) return "exit " + std::to_string(WEXITSTATUS(*status));
  return "signal " + std::to_string(WTERMSIG(*status));
}

TEST(StoppingTest, ASignalEndsTheProgramAtOnceWhateverWaitsOnTheService) {
  struct Case {
    const char* name;
    const char* method;
    bool pendingUpload;
  };
  // Two cases: the first only waits on an account call, the second also leaves an upload pending
  // from the first run and asks to retry it.
  for (const Case& c :
       {Case{"account", "AccountMe", false}, Case{"retried upload", "TranslationRetry", true}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    standin::Service service;
    service.start();
    std::string account = service.addAccount("reader@example.com", "correct-horse-1", 500);
    {
      ProgramRun first(dir, service.url());
      ASSERT_TRUE(first.started()) << readText(dir / "stderr.txt");
      first.resolved("AccountLogin", {"login", "reader@example.com", "correct-horse-1", false});
      if (c.pendingUpload) {
        // Larger than the connection's buffers: sent to a service that never reads, the upload
        // stays mid-way.
        writeText(dir / "in/scan/p1.png", std::string(std::size_t{8} << 20, 'p'));
        json::Value imported =
            first.resolved("ImportDroppedPaths", {{dir / "in/scan"}, json::Value::object()});
        // Refused in a way that keeps the upload for a retry.
        service.addFault({.kind = standin::Fault::Kind::Status,
                          .pathPrefix = "/tasks",
                          .method = "POST",
                          .status = 503,
                          .times = 1});
        first.resolved("TranslationSubmit", {imported["books"][0]["id"], "ja", "zh-Hans"});
        ASSERT_TRUE(within10s([&] {
          json::Value status = first.resolved("TranslationStatus", json::Value::array());
          return status["pending"] == true && !status.contains("uploading");
        }));
      }
      first.program().signal(SIGTERM);
      ASSERT_EQ(exitText(first.program().waitForExit(std::chrono::seconds(10))), "exit 0");
    }
    std::string stateFile = dir / "data/translation-client.json";
    // The notice went out in the first run, so the one request of the second is the call's.
    ASSERT_EQ(json::Value::parse(readText(stateFile))["hello_sent"], true);

    SilentService silent;
    std::jthread caller;
    // `caller` is declared before `second`, so the program run is destroyed first and only then is
    // the calling thread joined.
    ProgramRun second(dir, silent.url());
    ASSERT_TRUE(second.started()) << readText(dir / "stderr.txt");
    caller = std::jthread([address = second.address(), method = c.method] {
      (void)ProgramRun::call(address, method, json::Value::array());
    });
    // The single connection the silent service accepts is the host's request on behalf of the
    // call, so the program is now stuck waiting on the service.
    ASSERT_TRUE(within10s([&] { return silent.accepted() == 1; }));

    auto signalled = std::chrono::steady_clock::now();
    second.program().signal(SIGTERM);
    std::optional<int> status = second.program().waitForExit(std::chrono::seconds(20));
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - signalled);
    std::cout << c.name << ": ended " << took.count() << " ms after SIGTERM\n";
    EXPECT_EQ(exitText(status), "exit 0") << readText(dir / "stderr.txt");
    // The program must exit with status 0 within ten seconds of SIGTERM even while that request
    // hangs; the elapsed time is printed as well.
    EXPECT_LT(took, std::chrono::seconds(10));
    if (c.pendingUpload) {
      // After the stop, the pending upload still belongs to the signed-in account, and its file is
      // kept for the next run.
      EXPECT_EQ(json::Value::parse(readText(stateFile))["pending"]["user"], account);
      EXPECT_TRUE(fs::exists(dir / "data/translation-pending.json"));
    }
  }
}

}  // namespace
}  // namespace vellora::app
