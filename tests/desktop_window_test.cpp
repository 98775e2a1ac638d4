// The real desktop window, driven through WebKitWebDriver. Runs under a private session bus and
// X server (dbus-run-session and xvfb-run, from CTest).

#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>

#include "common/base64.h"
#include "standin_service.h"
#include "test_support.h"

// The process's own environment, which Process copies into each child after the extra variables it
// is given.
extern char** environ;

namespace vellora {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using ::testing::HasSubstr;
using testing::readText;
using testing::TempDir;
using testing::writeText;

// Finds a free loopback TCP port: binding to port 0 lets the kernel pick one, getsockname reads
// the number back, and the socket is closed so the driver started next can listen on that number.
int freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Value-initialised, so sin_port is 0, which is what makes bind choose the port.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  // getsockname has filled in the chosen port in network byte order; ntohs turns it into a plain
  // number.
  return ntohs(address.sin_port);
}

// A child process with the given arguments and extra environment; killed when it goes.
class Process {
 public:
  // The caller's variables come first and everything inherited from environ follows. argv and envp
  // hold char pointers into the local string vectors, so those vectors must outlive the
  // posix_spawn call below.
  Process(std::vector<std::string> arguments, const std::vector<std::string>& environment) {
    std::vector<std::string> variables = environment;
    for (char** variable = environ; *variable != nullptr; ++variable)
      variables.emplace_back(*variable);
    std::vector<char*> argv, envp;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    // posix_spawn does not search PATH, so argv[0] must be a full path. On failure pid_ is set to
    // -1 and started() reports false.
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  }
  // Ends a child that is still running. It sends SIGTERM, gives the child up to five seconds to
  // exit, then sends SIGKILL and does a blocking waitpid so the child is reaped. Nothing is sent
  // when spawning failed or when wait() already saw the exit.
  ~Process() {
    if (pid_ <= 0 || exited_) return;
    ::kill(pid_, SIGTERM);
    wait(std::chrono::seconds(5));
    if (!exited_) ::kill(pid_, SIGKILL), ::waitpid(pid_, nullptr, 0);
  }
  // The exit status once the process ended within `limit`, else nothing.
  std::optional<int> wait(std::chrono::milliseconds limit) {
    // Polls waitpid with WNOHANG every 50 ms until the child ends or the limit passes. Once the
    // exit is seen, exited_ and status_ are cached, so later calls return at once with the same
    // value.
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!exited_ && std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        // A normal exit gives its exit code. A death by signal gives 128 plus the signal number,
        // so a child ended by SIGTERM (15) reports 143.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!exited_) return std::nullopt;
    return status_;
  }
  bool started() const { return pid_ > 0; }

 private:
  // Stays -1 when spawning failed; every kill and waitpid is guarded by this or by started().
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = 0;
};

// The translation service the windows are pointed at: nothing listens there, so no test reaches
// outside the machine.
std::vector<std::string> withOfflineService(std::vector<std::string> environment) {
  environment.push_back("VELLORA_TRANSLATION_URL=http://127.0.0.1:9");
  return environment;
}

// A window of `binary` driven by WebKitWebDriver, with the given environment.
class DriverSession {
 public:
  // Members are initialised in declaration order: port_, then driver_, then client_. That order
  // lets the port be chosen before the driver is started on it and before the client is pointed at
  // it. The constructor polls /status up to 100 times, 100 ms apart (about ten seconds), then asks
  // for a session that launches `binary` with --automation. Any failure leaves session_ empty, and
  // started() reports that.
  DriverSession(const std::string& binary, const std::vector<std::string>& environment)
      : port_(freePort()),
        driver_({"/usr/bin/WebKitWebDriver", "--port=" + std::to_string(port_)},
                withOfflineService(environment)),
        client_("127.0.0.1", port_) {
    // Reads may take up to 60 seconds, so a slow window start or a long script does not cut the
    // answer short.
    client_.set_read_timeout(60);
    for (int attempt = 0; attempt < 100 && !client_.Get("/status"); ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // W3C capabilities: the webkitgtk:browserOptions entry names the program the driver launches
    // as its browser, and the arguments it is given.
    Json capabilities = {
        {"capabilities",
         {{"alwaysMatch",
           {{"webkitgtk:browserOptions", {{"binary", binary}, {"args", {"--automation"}}}}}}}}};
    auto created = client_.Post("/session", capabilities.dump(), "application/json");
    if (!created) return;
    Json answer = Json::parse(created->body);
    // A refused session answers with an error object that has no sessionId, so session_ stays
    // empty.
    if (answer["value"].contains("sessionId")) session_ = answer["value"]["sessionId"];
  }
  ~DriverSession() {
    // Ending the session here, in the destructor body, happens before the members are destroyed,
    // so the driver is still running when it gets the request.
    if (!session_.empty()) client_.Delete("/session/" + session_);
  }

  bool started() const { return !session_.empty(); }

  // Sends a JSON command for this session and returns the "value" part of the answer. When the
  // HTTP request itself fails, it returns an object with an "error" key, which click() treats like
  // a driver error.
  Json post(const std::string& path, const Json& body) {
    auto answer = client_.Post("/session/" + session_ + path, body.dump(), "application/json");
    if (!answer) return Json{{"error", "no answer from the driver"}};
    return Json::parse(answer->body)["value"];
  }

  // The page reaches the arguments as arguments[i]. A failed request gives a null Json, which
  // never equals true in waitFor.
  Json execute(const std::string& script, Json arguments = Json::array()) {
    auto answer =
        client_.Post("/session/" + session_ + "/execute/sync",
                     Json{{"script", script}, {"args", arguments}}.dump(), "application/json");
    if (!answer) return Json();
    return Json::parse(answer->body)["value"];
  }

  // Runs an async script; its result is what it passes to `done`.
  Json executeAsync(const std::string& body, Json arguments = Json::array()) {
    // WebDriver passes the completion callback as the last argument. The body runs inside an async
    // function so it can await, and a rejection is passed to done as {thrown: text}, so the test
    // gets the failure back as a value.
    std::string script = "const done = arguments[arguments.length - 1]; (async () => {" + body +
                         "})().then(done, (error) => done({thrown: String(error)}));";
    auto answer =
        client_.Post("/session/" + session_ + "/execute/async",
                     Json{{"script", script}, {"args", arguments}}.dump(), "application/json");
    if (!answer) return Json();
    return Json::parse(answer->body)["value"];
  }

  // Polls a script until it answers true.
  bool waitFor(const std::string& condition) {
    // Up to 100 tries, 100 ms apart: about ten seconds plus the time the scripts take. Boolean()
    // makes any truthy result count, such as an element that was found.
    for (int attempt = 0; attempt < 100; ++attempt) {
      if (execute("return Boolean(" + condition + ")") == true) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // Clicks the element that `selector` finds the way a person would: the driver refuses with
  // "element click intercepted" when something else lies on top. Returns the driver's error, if
  // any.
  std::string click(const std::string& selector) {
    Json found = post("/element", {{"using", "css selector"}, {"value", selector}});
    if (found.contains("error")) return found["error"];
    // The driver answers a find with an element reference object that has a single key; that key's
    // value is the element id used in the click URL.
    std::string element = found.begin().value();
    Json clicked = post("/element/" + element + "/click", Json::object());
    // A click that succeeds answers with a null value, which is not an object, so the result is
    // the empty text.
    return clicked.is_object() && clicked.contains("error") ? clicked["error"].get<std::string>()
                                                            : "";
  }

  // Presses keys, each held down until all are pressed: {"\uE009", "o"} is Ctrl+O.
  void pressKeys(const std::vector<std::string>& keys) {
    // All keyDown actions come first, then the keyUp actions in reverse, so {Control, "o"}
    // becomes: Control down, o down, o up, Control up.
    Json actions = Json::array();
    for (const auto& key : keys) actions.push_back({{"type", "keyDown"}, {"value", key}});
    for (auto key = keys.rbegin(); key != keys.rend(); ++key)
      actions.push_back({{"type", "keyUp"}, {"value", *key}});
    post("/actions", {{"actions", {{{"type", "key"}, {"id", "keyboard"}, {"actions", actions}}}}});
  }

  // A mouse click at a point of the window's viewport.
  void clickAt(int x, int y) {
    // Moves to the point relative to the viewport, then presses and releases button 0 there. The
    // driver's answer is not checked.
    Json actions = {{{"type", "pointerMove"}, {"x", x}, {"y", y}, {"origin", "viewport"}},
                    {{"type", "pointerDown"}, {"button", 0}},
                    {{"type", "pointerUp"}, {"button", 0}}};
    post("/actions", {{"actions",
                       {{{"type", "pointer"},
                         {"id", "mouse"},
                         {"parameters", {{"pointerType", "mouse"}}},
                         {"actions", actions}}}}});
  }

  // WebKit takes the picture when the page next draws, and a page drawn without compositing (no
  // GPU) draws only when something on it changes: an unseen dot keeps changing meanwhile.
  std::optional<std::string> screenshot() {
    // The dot is 1 px and nearly transparent. Each animation frame flips its opacity between 0.01
    // and 0.02, so the page keeps drawing until the screenshot is taken. Removing the dot
    // afterwards also ends the loop, because tick only reschedules itself while the dot
    // isConnected.
    execute(R"(const dot = Object.assign(document.createElement("div"), {id: "test-redraw"});
      dot.style.cssText = "position:fixed;left:0;top:0;width:1px;height:1px;opacity:.01";
      document.body.append(dot);
      const tick = () => {
        dot.style.opacity = dot.style.opacity === "0.01" ? "0.02" : "0.01";
        if (dot.isConnected) requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);)");
    auto answer = client_.Get("/session/" + session_ + "/screenshot");
    execute(R"(document.getElementById("test-redraw")?.remove();)");
    if (!answer) return std::nullopt;
    // The screenshot arrives as Base64 text; decoding it gives the raw PNG bytes.
    return decodeBase64(Json::parse(answer->body)["value"].get<std::string>());
  }

 private:
  int port_;
  Process driver_;
  httplib::Client client_;
  // Empty until the driver creates a session; every command URL is built from it.
  std::string session_;
};

// The program with the window test page, one window for the whole suite: starting it takes a
// moment.
class DesktopWindowTest : public ::testing::Test {
 protected:
  // The order matters. folder must exist first, because catalogWithAnHtmlPage writes under it. The
  // catalog and the frame page are both written before the window starts, so the data folder is
  // complete at launch. The window counts as ready once the test page has set window.testHost.
  static void SetUpTestSuite() {
    folder = new TempDir();
    writeText(*folder / "data/bookshelf/library.json", catalogWithAnHtmlPage());
    writeText(*folder / "outside/frame.html", kFramePage);
    window = new DriverSession(VELLORA_E2E_BINARY,
                               {"VELLORA_TEST=1", "VELLORA_DATA_DIR=" + *folder / "data",
                                "WEBVIEW2_USER_DATA_FOLDER=" + *folder / "webview"});
    ASSERT_TRUE(window->started()) << "WebKitWebDriver did not start the window";
    ASSERT_TRUE(window->waitFor("window.testHost"));
  }

  static void TearDownTestSuite() {
    // The window goes first: its destructor ends the session and stops the driver while the data
    // folder still exists.
    delete window;
    delete folder;
  }

  // A work whose one page is an HTML file: content served by the content server, which the page
  // can load in a frame and which must not reach the host.
  static std::string catalogWithAnHtmlPage() {
    // The page index names the frame page by an absolute path outside the data folder. The catalog
    // entry names the index relative to the bookshelf folder.
    writeText(*folder / "data/bookshelf/books/framed/pages.json",
              Json{{"pages", {{{"path", *folder / "outside/frame.html"}}}}}.dump());
    return Json{{"version", 3},
                {"books",
                 {{{"id", "framed"},
                   {"format", "画册"},
                   {"category", "书籍"},
                   {"pageIndex", "books/framed/pages.json"}}}},
                {"categories", {"杂志", "漫画", "书籍"}},
                {"initialized", true}}
        .dump();
  }

  static Json execute(const std::string& script, Json arguments = Json::array()) {
    return window->execute(script, std::move(arguments));
  }
  static Json executeAsync(const std::string& body, Json arguments = Json::array()) {
    return window->executeAsync(body, std::move(arguments));
  }

  // The frame takes a token from its parent's __VELLORA_SHELL__, falling back to "" when there is
  // none (the first test shows the page has none). It calls the Library route with that token and
  // posts either the HTTP status or the error text to the parent.
  static constexpr const char* kFramePage = R"(<!doctype html><script>
    const token = (parent.__VELLORA_SHELL__ || {}).token || "";
    fetch("/__vellora/ipc/Library", {method: "POST", headers: {"X-Vellora-Token": token}, body: "[]"})
      .then((answer) => parent.postMessage({frameCall: answer.status}, "*"),
            (error) => parent.postMessage({frameCall: String(error)}, "*"));
  </script>)";

  static inline TempDir* folder = nullptr;
  // Shared by every test in the suite, so library changes made by one test, such as the PDF
  // import, stay visible to the tests after it.
  static inline DriverSession* window = nullptr;
};

TEST_F(DesktopWindowTest, PageComesFromTheEmbeddedFilesOfTheDesktopShell) {
  EXPECT_EQ(execute("return document.title"), "Vellora window test");
  EXPECT_EQ(execute("return location.href"), "vellora://app/");
  EXPECT_EQ(execute("return window.testHost.kind"), "desktop");
  EXPECT_EQ(execute("return typeof window.__VELLORA_SHELL__"), "undefined");
}

TEST_F(DesktopWindowTest, BoundCallsResolveAndRejectWithTheirTexts) {
  // call resolves to {status, body}: an accepted call gives 200 with body.result, and a refused
  // one gives 400 with body.error.
  Json library = executeAsync("return await window.testHost.call('Library', []);");
  EXPECT_EQ(library["status"], 200);
  // The bookshelf folder under the VELLORA_DATA_DIR set in SetUpTestSuite.
  EXPECT_EQ(library["body"]["result"]["storagePath"], *folder / "data/bookshelf");

  Json detail = executeAsync("return await window.testHost.call('Detail', ['nope']);");
  EXPECT_EQ(detail["status"], 400);
  EXPECT_EQ(detail["body"]["error"], "找不到这本作品，可能已从书库移除。");

  // A number where an id text is expected is also refused with 400.
  Json wrongType = executeAsync("return await window.testHost.call('Detail', [7]);");
  EXPECT_EQ(wrongType["status"], 400);
}

TEST_F(DesktopWindowTest, HostEventsReachThePage) {
  // The events recorded before this test are counted first, so only the events caused by the two
  // calls below are checked.
  Json before = execute("return window.testHost.events.length");
  Json turned = executeAsync("return await window.testHost.call('Fullscreen', [null]);");
  EXPECT_EQ(turned["body"]["result"], true);
  executeAsync("await window.testHost.call('Fullscreen', [false]);");
  Json events;
  // Events may arrive after the calls resolve, so the check polls up to 50 times, 100 ms apart.
  for (int attempt = 0; attempt < 50; ++attempt) {
    events = execute("return window.testHost.events.slice(arguments[0])", Json::array({before}));
    if (events.size() >= 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(events.size(), 2u) << events.dump();
  EXPECT_EQ(events[0], (Json{{"name", "window:fullscreen:changed"}, {"args", {true}}}));
  EXPECT_EQ(events[1], (Json{{"name", "window:fullscreen:changed"}, {"args", {false}}}));
}

TEST_F(DesktopWindowTest, BookFilesComeThroughTheContentServerWithRanges) {
  std::string bytes;
  // i*7 % 251 gives bytes that vary along the file, so a wrong offset shows up in the comparison.
  // For example, byte 1000 is 7000 % 251 = 223.
  for (int i = 0; i < 5000; ++i) bytes += static_cast<char>(i * 7 % 251);
  std::string file = *folder / "outside/report.pdf";
  writeText(file, bytes);
  // ImportDroppedPaths takes a list of paths and an options object. The work is picked out by its
  // title, the file name without .pdf.
  Json imported =
      executeAsync("return await window.testHost.call('ImportDroppedPaths', [[arguments[0]], {}]);",
                   Json::array({file}));
  ASSERT_EQ(imported["status"], 200) << imported.dump();
  std::string id;
  for (const Json& book : imported["body"]["result"]["books"]) {
    if (book["title"] == "report") id = book["id"];
  }
  ASSERT_FALSE(id.empty());

  // The range is inclusive: 1000 to 1999 is 1000 bytes, reported as part of a 5000-byte file.
  Json range =
      executeAsync("return await window.testHost.fetchRange(arguments[0], 'bytes=1000-1999');",
                   Json::array({"/__vellora/book/" + id + "/source"}));
  EXPECT_EQ(range["status"], 206);
  EXPECT_EQ(range["contentRange"], "bytes 1000-1999/5000");
  EXPECT_EQ(range["contentType"], "application/pdf");
  std::vector<int> expected;
  // The bytes come back as numbers from 0 to 255, so the expectation goes through unsigned char;
  // plain char could turn values above 127 negative.
  for (int i = 1000; i < 2000; ++i) expected.push_back(static_cast<unsigned char>(bytes[i]));
  EXPECT_EQ(range["bytes"].get<std::vector<int>>(), expected);
}

TEST_F(DesktopWindowTest, PagesServedByTheContentServerCannotCallTheHost) {
  // The frame is loaded from the content server's page route for the "framed" work. The listener
  // resolves with the frameCall field the frame posts, and 403 is the status of its refused host
  // call.
  Json outcome = executeAsync(R"(
    const answer = new Promise((resolve) => window.addEventListener("message",
        (event) => { if (event.data && "frameCall" in event.data) resolve(event.data.frameCall); }));
    const frame = document.createElement("iframe");
    frame.src = "/__vellora/book/framed/page/0";
    document.body.append(frame);
    return await answer;)");
  EXPECT_EQ(outcome, 403) << outcome.dump();
}

TEST_F(DesktopWindowTest, ScreenshotShowsThePage) {
  auto png = window->screenshot();
  ASSERT_TRUE(png);
  // A PNG file begins with the byte 0x89 followed by "PNG".
  ASSERT_TRUE(png->starts_with("\x89PNG"));
  fs::create_directories(VELLORA_TEST_OUTPUT);
  std::string path = std::string(VELLORA_TEST_OUTPUT) + "/desktop-window.png";
  writeText(path, *png);
  // A blank (one-colour) picture has no spread of grey levels at all.
  std::string command =
      "convert '" + path + "' -format '%[fx:standard_deviation]' info: > '" + path + ".deviation'";
  // ImageMagick reports the standard deviation on a 0 to 1 scale. The command writes the number to
  // a side file, which is read back. A picture needs a spread above 0.02 to count as showing the
  // page.
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_GT(std::stod(readText(path + ".deviation")), 0.02);
}

// The program people run: its front end must work in WebKit, not only in Chromium.
TEST(RealFrontEndTest, LoadsInTheWindowAndReachesTheHost) {
  // A fresh data folder with the real program, so the language chooser of onboarding comes first.
  TempDir folder;
  DriverSession window(VELLORA_BINARY, {"VELLORA_TEST=1", "VELLORA_DATA_DIR=" + folder / "data",
                                        "WEBVIEW2_USER_DATA_FOLDER=" + folder / "webview"});
  ASSERT_TRUE(window.started());
  EXPECT_TRUE(window.waitFor("document.querySelector('h1')?.textContent === '界面语言'"));
  EXPECT_EQ(window.execute("return document.title"), "Vellora");
  // Picks the third option of the language list; the heading then turning English confirms the
  // choice.
  window.execute("[...document.querySelectorAll('[role=option]')][2].click()");  // English
  EXPECT_TRUE(window.waitFor("document.querySelector('h1')?.textContent === 'Interface language'"));
  // The primary button ends onboarding. The sidebar plus lang="en" show the main view is up in
  // English.
  window.execute("document.querySelector('.onboarding .primary-button').click()");
  EXPECT_TRUE(window.waitFor(
      "document.querySelector('.sidebar') && document.documentElement.lang === 'en'"));
  // window.reader is the front end's own bridge. A refused host call surfaces as a rejected
  // promise whose message is the host's error text.
  Json snapshot = window.executeAsync("return await window.reader.library();");
  EXPECT_EQ(snapshot["storagePath"], folder / "data/bookshelf");
  Json refused = window.executeAsync(
      "try { await window.reader.detail('nope'); return 'resolved'; } catch (error) { return "
      "error.message; }");
  EXPECT_EQ(refused, "找不到这本作品，可能已从书库移除。");
  auto png = window.screenshot();
  ASSERT_TRUE(png);
  writeText(std::string(VELLORA_TEST_OUTPUT) + "/desktop-frame.png", *png);
}

// Dialogs and toasts under WebKit's own modal-dialog and Escape handling, with real clicks and
// keys.
TEST(RealFrontEndTest, DialogsKeepToTheShellAndToastsStayClickableAboveThem) {
  TempDir folder;
  DriverSession window(VELLORA_BINARY, {"VELLORA_TEST=1", "VELLORA_DATA_DIR=" + folder / "data",
                                        "WEBVIEW2_USER_DATA_FOLDER=" + folder / "webview"});
  ASSERT_TRUE(window.started());
  ASSERT_TRUE(window.waitFor("document.querySelector('.onboarding .primary-button')"));
  // Gets past onboarding straight away, without choosing a language.
  window.execute("document.querySelector('.onboarding .primary-button').click()");
  ASSERT_TRUE(window.waitFor("document.querySelector('.sidebar')"));
  // An import that waits for the test, instead of the file chooser that would block the window.
  window.execute(
      "window.reader.importFiles = () => new Promise((_, reject) => {"
      "  window.finishImport = () => reject(new Error('没有选择文件')); })");
  const std::string kControl = "\uE009", kEscape = "\uE00C";
  const std::string dialogOpen = "document.querySelector('dialog.modal-dialog')?.open === true";

  // Ctrl+O must open the import dialog.
  window.pressKeys({kControl, "o"});
  ASSERT_TRUE(window.waitFor(dialogOpen));
  // A real click on the import button calls the replaced importFiles. The import stays pending, so
  // the dialog stays busy (aria-busy) until finishImport is called.
  EXPECT_EQ(window.click(".import-files"), "");
  ASSERT_TRUE(window.waitFor("document.querySelector('dialog[aria-busy=true]')"));
  // Four Escape presses, 100 ms apart, give every chance to close the busy dialog.
  for (int press = 0; press < 4; ++press) {
    window.pressKeys({kEscape});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(window.execute("return " + dialogOpen), true) << "Escape closed a busy dialog";

  // Rejecting the pending import must bring up a toast while the dialog is still open.
  window.execute("window.finishImport()");
  ASSERT_TRUE(window.waitFor("document.querySelector('.toast')"));
  // The toast's icon button dismisses it. A real click fails with "element click intercepted" when
  // the dialog lies above the toast.
  EXPECT_EQ(window.click(".toast .icon-button"), "") << "the toast lies under the dialog";
  EXPECT_TRUE(window.waitFor("!document.querySelector('.toast')"));

  Json box = window.execute(
      "const box = document.querySelector('dialog.modal-dialog').getBoundingClientRect();"
      "return [box.left, box.top, box.bottom];");
  // The box edges are truncated to whole pixels. A point 6 px inside the bottom-left corner lies
  // within the dialog's own box, in its padding.
  int left = box[0].get<int>(), top = box[1].get<int>(), bottom = box[2].get<int>();
  window.clickAt(left + 6, bottom - 6);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(window.execute("return " + dialogOpen), true) << "a click in the padding closed it";
  // Halfway from the viewport's left edge to the dialog, at its vertical middle, which is outside
  // the box. For example, a box with left 300, top 100 and bottom 500 gives a click at (150, 300).
  window.clickAt(left / 2, (top + bottom) / 2);
  EXPECT_TRUE(window.waitFor("!document.querySelector('dialog.modal-dialog')"));

  // After it closed by the outside click, the shortcut must still open the dialog again.
  window.pressKeys({kControl, "o"});
  EXPECT_TRUE(window.waitFor(dialogOpen)) << "the shell no longer opens the dialog";
}

bool applicationIsRunning(GDBusConnection* bus) {
  // Asks the bus daemon whether any connection owns the application's well-known name. A failed
  // call returns null and counts as not running.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "local.vellora.reader"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
      -1, nullptr, nullptr);
  if (reply == nullptr) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

TEST(SingleInstanceTest, SecondLaunchHandsOverToTheRunningWindowAndEnds) {
  TempDir home;
  // Each launch gets its own home, data and config folders. VELLORA_TEST is kept as the last entry
  // so it can be replaced further down.
  std::vector<std::string> environment = {"HOME=" + home.path(),
                                          "VELLORA_DATA_DIR=" + home / "data",
                                          "XDG_CONFIG_HOME=" + home / "config", "VELLORA_TEST="};
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(bus, nullptr) << "needs a session bus (dbus-run-session)";
  // The test starts from a bus on which the name is free.
  ASSERT_FALSE(applicationIsRunning(bus));

  Process first({VELLORA_E2E_BINARY}, environment);
  ASSERT_TRUE(first.started());
  // Polls up to ten seconds for the first process to take the name.
  for (int attempt = 0; attempt < 100 && !applicationIsRunning(bus); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(applicationIsRunning(bus));

  // The extra arguments go to a second launch, which must exit with status 0 within 15 s.
  Process second({VELLORA_E2E_BINARY, "ignored", "--arguments"}, environment);
  EXPECT_EQ(second.wait(std::chrono::seconds(15)), 0);
  // nullopt means the first process is still running after 500 ms.
  EXPECT_FALSE(first.wait(std::chrono::milliseconds(500)));  // the first window stays
  g_object_unref(bus);

  // In test mode any number of windows may run.
  environment.back() = "VELLORA_TEST=0";
  Process third({VELLORA_E2E_BINARY}, environment);
  EXPECT_FALSE(third.wait(std::chrono::seconds(2)))
      << "a test-mode launch must open its own window";
}

// The process that owns the application's name on the session bus; 0 for none.
pid_t applicationProcess(GDBusConnection* bus) {
  // GetConnectionUnixProcessID, given the well-known name, returns the owner's process id. When
  // the call fails, for example because no one owns the name, it returns null and the function
  // gives 0.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "GetConnectionUnixProcessID", g_variant_new("(s)", "local.vellora.reader"),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (reply == nullptr) return 0;
  guint32 pid = 0;
  g_variant_get(reply, "(u)", &pid);
  g_variant_unref(reply);
  return static_cast<pid_t>(pid);
}

// Whether a process that is not this one's child has ended (gone, or left for its parent to reap).
bool processEnded(pid_t pid) {
  // /proc/<pid>/stat starts "pid (name) state". The name may itself contain ')', so the last ')'
  // is taken, and the state letter is two characters after it. 'Z' is a zombie: ended but not yet
  // reaped. The program was started by WebKitWebDriver, not by this test, so waitpid cannot be
  // used here.
  std::string stat = "/proc/" + std::to_string(pid) + "/stat";
  if (!fs::exists(stat)) return true;
  std::string text = readText(stat);
  std::size_t name = text.rfind(')');
  return name == std::string::npos || name + 2 >= text.size() || text[name + 2] == 'Z';
}

TEST(ClosingTest, ClosingTheWindowWhileACallWaitsOnTheServiceEndsTheProgramAtOnce) {
  // Started, with the account added, before the window, so the login below reaches it.
  standin::Service service;
  service.start();
  service.addAccount("reader@example.com", "correct-horse-1");
  TempDir home;
  // VELLORA_TRANSLATION_URL points the program at the service. DriverSession appends its own
  // setting after these entries.
  std::vector<std::string> environment = {"HOME=" + home.path(),
                                          "VELLORA_DATA_DIR=" + home / "data",
                                          "XDG_CONFIG_HOME=" + home / "config",
                                          "WEBVIEW2_USER_DATA_FOLDER=" + home / "webview",
                                          "VELLORA_TEST=",
                                          "VELLORA_TRANSLATION_URL=" + service.url()};
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(bus, nullptr) << "needs a session bus (dbus-run-session)";
  ASSERT_FALSE(applicationIsRunning(bus));

  DriverSession window(VELLORA_E2E_BINARY, environment);
  ASSERT_TRUE(window.started());
  ASSERT_TRUE(window.waitFor("window.testHost"));
  Json signedIn = window.executeAsync(
      "return await window.testHost.call('AccountLogin', "
      "['login', 'reader@example.com', 'correct-horse-1', false]);");
  ASSERT_EQ(signedIn["status"], 200) << signedIn.dump();
  // The owner's process id is taken now, to check later that this process ended and that the next
  // launch is a different one.
  pid_t running = applicationProcess(bus);
  ASSERT_GT(running, 0);

  // The service takes the question and never answers it.
  service.addFault(
      {.kind = standin::Fault::Kind::Delay, .pathPrefix = "/me", .delay = std::chrono::minutes(2)});
  // Not awaited: execute returns at once while the host call waits on the service.
  window.execute("window.testHost.call('AccountMe', []); return true;");
  // Waits up to five seconds (100 × 50 ms) until the service has seen the request, so Close is
  // sent while that request is pending.
  for (int attempt = 0; attempt < 100 && service.count("GET", "/me") == 0; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(service.count("GET", "/me"), 1u);

  // Both measurements below count from just before Close.
  auto closed = std::chrono::steady_clock::now();
  window.execute("window.testHost.call('Close', []); return true;");
  auto since = [&closed] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 closed);
  };
  // Each loop may run to 20 s, past the 10 s limits, so the printed times show how long it really
  // took even when the expectations fail.
  while (applicationIsRunning(bus) && since() < std::chrono::seconds(20)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  auto released = since();
  // The process may outlive its bus name, so its end is watched separately.
  while (!processEnded(running) && since() < std::chrono::seconds(20)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  auto ended = since();
  std::cout << "closed window: name released after " << released.count()
            << " ms, process ended after " << ended.count() << " ms\n";
  EXPECT_LT(released, std::chrono::seconds(10));
  EXPECT_LT(ended, std::chrono::seconds(10));

  // A new launch is a program of its own, not a hand-over to the one that ended.
  Process next({VELLORA_E2E_BINARY}, environment);
  ASSERT_TRUE(next.started());
  for (int attempt = 0; attempt < 100 && !applicationIsRunning(bus); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The new owner must be a different process, and it must still be running after 500 ms.
  EXPECT_NE(applicationProcess(bus), running);
  EXPECT_FALSE(next.wait(std::chrono::milliseconds(500)));
  g_object_unref(bus);
}

}  // namespace
}  // namespace vellora
