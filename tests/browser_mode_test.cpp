// Browser mode against the real program: `vellora --serve` runs as a child process and everything
// is checked over real HTTP on 127.0.0.1, the way the browser and outside tools see it.

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "program_testing.h"
#include "standin_service.h"
#include "test_support.h"

namespace vellora {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::Program;
using testing::readText;
using ::testing::StartsWith;
using testing::TempDir;
using testing::writeText;
using Json = nlohmann::json;
using namespace std::chrono_literals;

// The header that carries the per-run token. withToken adds it, so get, call and resolve are
// always authorised. Tests about refusal build their requests on client() instead, which adds
// nothing.
constexpr std::string_view kTokenHeader = "X-Vellora-Token";
// These are the exact 404 bodies, without the line feed that expectNotFound appends. kPageNotFound
// answers paths outside the book prefix. kNotFound answers book or dialog paths whose shape is not
// accepted. kUnreadable answers well-formed book paths that name no readable file.
constexpr std::string_view kPageNotFound = "404 page not found";
constexpr std::string_view kNotFound = "Not found";
constexpr std::string_view kUnreadable = "本地文件不存在或无法读取";
// Every content-server path starts with this prefix. The url helpers append "<id>/<rest>" to it.
constexpr std::string_view kBookPrefix = "/__vellora/book/";

// "exit 0", "exit 1", "signal 9", "still running": readable in a failed expectation.
std::string describe(std::optional<int> status) {
  // An empty optional is shown as still running. A status that is neither an exit nor a signal
  // falls through to its raw number, so an unexpected case still prints something.
  if (!status) return "still running";
  // A normal exit with code 1 reads "exit 1", and a SIGKILL reads "signal 9". The kill-and-restart
  // test compares against exactly that text.
  if (WIFEXITED(*status)) return "exit " + std::to_string(WEXITSTATUS(*status));
  if (WIFSIGNALED(*status)) return "signal " + std::to_string(WTERMSIG(*status));
  return "status " + std::to_string(*status);
}

// One run of the program on a data folder of its own.
class Session {
 public:
  // Only the files and home folders are made up front. The data folder is not created here, so
  // tests write anything the program must find there before launch.
  Session() {
    fs::create_directories(root_ / "files");
    fs::create_directories(root_ / "home");
  }

  // Stopping in the destructor means a test that leaves early through a failed ASSERT still ends
  // its child process. The status is ignored because stop is a no-op once program_ has been reset.
  ~Session() { (void)stop(SIGTERM); }

  // This is the same path that environment() passes as VELLORA_DATA_DIR, so files written here
  // before launch are exactly what the program reads at startup.
  std::string dataDir() const { return root_ / "data"; }
  std::string filesDir() const { return root_ / "files"; }
  // The Program is given this path for the program's standard error. errors() returns an empty
  // string while the file does not exist yet, for example before launch.
  std::string errorFile() const { return root_ / "stderr.txt"; }
  std::string errors() const { return fs::exists(errorFile()) ? readText(errorFile()) : ""; }

  // A clean environment: no display, nothing of the caller's configuration, no issue catalog, and
  // the translation service on this machine.
  std::vector<std::string> environment() const {
    // The list is built when launch runs, not when the Session is made. translationUrl must
    // therefore be set before launch, which is why TranslationMethodsTest sets it in prepareData.
    // The catalog folder named here is never created.
    return {"PATH=/usr/bin:/bin",
            "HOME=" + (root_ / "home"),
            "XDG_CONFIG_HOME=" + (root_ / "config"),
            "VELLORA_TEST=1",
            "VELLORA_DATA_DIR=" + dataDir(),
            "VELLORA_CATALOG_DIR=" + (root_ / "no-catalog"),
            "VELLORA_TRANSLATION_URL=" + translationUrl};
  }

  // Where the program finds the translation service; nothing listens there unless a test says so.
  std::string translationUrl = "http://127.0.0.1:9";

  void launch(const std::vector<std::string>& arguments) {
    // launch only starts the process. It neither waits for the address line nor sets port_ and
    // token_, so tests that expect a failed start call it directly and then wait for the exit.
    program_ = std::make_unique<Program>(VELLORA_BINARY, arguments, environment(), errorFile());
  }

  // Starts browser mode and reads its address line; false (with the reason) when none came.
  [[nodiscard]] bool start(const std::vector<std::string>& arguments = {"--serve"}) {
    launch(arguments);
    // This waits up to 10 s for the program's first output line. readAddressLine then extracts the
    // port and token from it.
    line_ = program_->firstLine(10s);
    auto address = testing::readAddressLine(line_);
    // On failure the raw line and the standard error are recorded together, so the cause shows.
    // Callers wrap start in ASSERT_TRUE, which then ends the test.
    if (!address) {
      ADD_FAILURE() << "address line: \"" << line_ << "\"; standard error: " << errors();
      return false;
    }
    port_ = address->port;
    token_ = address->token;
    // A parsed but unusable port such as 0 or 70000 still counts as a failed start.
    return port_ > 0 && port_ <= 65535;
  }

  // Ends the program with `signal` and returns how it ended; nothing to stop gives exit 0.
  std::optional<int> stop(int signal) {
    // With no program running, stop reports 0, which describe shows as "exit 0". TearDown
    // therefore still passes after a test that stopped the program itself.
    if (!program_) return 0;
    program_->signal(signal);
    auto status = program_->waitForExit(10s);
    // program_ is reset even when the wait ran out. A second stop, from TearDown or the
    // destructor, then finds nothing to do.
    program_.reset();
    return status;
  }

  Program& program() { return *program_; }
  const std::string& line() const { return line_; }
  int port() const { return port_; }
  const std::string& token() const { return token_; }

  // A client that sends paths exactly as written (escapes included) and adds no credentials.
  std::unique_ptr<httplib::Client> client() const {
    // Every call makes a new client, so each request uses its own connection and threads never
    // share one. With URL encoding off, sequences such as %2F, %00 and raw ".." reach the program
    // byte for byte. The timeouts are 5 s to connect and 20 s to read.
    auto made = std::make_unique<httplib::Client>("127.0.0.1", port_);
    made->set_url_encode(false);
    made->set_connection_timeout(5);
    made->set_read_timeout(20);
    return made;
  }

  // The headers are taken by value, and the copy comes back with the token added beside any extra
  // headers such as Range or If-Range.
  httplib::Headers withToken(httplib::Headers headers = {}) const {
    headers.emplace(std::string(kTokenHeader), token_);
    return headers;
  }

  httplib::Result get(const std::string& path, const httplib::Headers& headers = {}) const {
    // get always carries the token header. Tests that check the token or cookie rules go through
    // client() directly instead.
    return client()->Get(path, withToken(headers));
  }

  httplib::Result call(std::string_view method, const std::string& arguments) const {
    // A bound call is a POST to /__vellora/ipc/<method> with a JSON body. arguments is sent as
    // given, so malformed text such as "not json" reaches the program unchanged.
    return client()->Post("/__vellora/ipc/" + std::string(method), withToken(), arguments,
                          "application/json");
  }

  // The result of a bound call that must resolve.
  Json resolve(std::string_view method, const Json& arguments) const {
    // On failure, resolve returns a value that makes the caller's comparison fail instead of
    // throwing. No answer gives null, and a body without "result" gives the string "<no result>".
    // A non-200 status is recorded, but the body is still parsed.
    auto answer = call(method, arguments.dump());
    if (!answer) {
      ADD_FAILURE() << method << ": no answer (" << httplib::to_string(answer.error()) << ")";
      return nullptr;
    }
    EXPECT_EQ(answer->status, 200) << method << ": " << answer->body;
    // With exceptions off, unparsable text becomes a discarded value. is_object rejects that, so
    // it is reported as no result.
    Json body = Json::parse(answer->body, nullptr, false);
    if (!body.is_object() || !body.contains("result")) {
      ADD_FAILURE() << method << ": no result in " << answer->body;
      return "<no result>";
    }
    return body["result"];
  }

 private:
  // root_ is declared before program_. The destructor body has already stopped the program before
  // either member goes away.
  TempDir root_;
  std::unique_ptr<Program> program_;
  std::string line_;
  // port_ stays 0 until start has read a valid address line.
  int port_ = 0;
  std::string token_;
};

// Every test runs against its own freshly started program, stopped with SIGTERM at the end.
class BrowserModeTest : public ::testing::Test {
 protected:
  // prepareData runs before start, so a written catalog or a service URL is in place when the
  // program reads it at startup. Files that must be imported through bound calls are added after
  // SetUp instead.
  void SetUp() override {
    prepareData();
    // A failed start stops the test here, so no test body runs against a program without a port or
    // token.
    ASSERT_TRUE(session.start());
  }

  void TearDown() override {
    // Every test must end with a clean exit on SIGTERM. Tests that already stopped the program get
    // "exit 0" from stop's no-program case.
    auto status = session.stop(SIGTERM);
    EXPECT_EQ(describe(status), "exit 0") << session.errors();
  }

  // Files the program must find on disk when it starts.
  virtual void prepareData() {}

  Session session;
};

// Start and stop

TEST(BrowserModeStartTest, PrintsItsAddressWithAFreshTokenAndStopsCleanlyOnSignals) {
  // SIGTERM and SIGINT are each tried on a fresh session, and both must end with exit status 0.
  const int signals[] = {SIGTERM, SIGINT};
  std::string previousToken;
  for (int signal : signals) {
    SCOPED_TRACE(strsignal(signal));
    // The session lives inside the loop, so each signal gets its own data folder, program and
    // token. Its destructor then finds nothing left to stop.
    Session session;
    ASSERT_TRUE(session.start());
    // The exact address line: the loopback host, the port the program chose, and the token as a
    // query parameter.
    EXPECT_EQ(session.line(), "Vellora: http://127.0.0.1:" + std::to_string(session.port()) +
                                  "/?token=" + session.token());
    // The token guards the user's files: it must differ between runs.
    EXPECT_NE(session.token(), previousToken);
    // previousToken starts empty, so the first round also checks that the token is not empty.
    previousToken = session.token();
    // One answered bound call shows the program was serving before it is signalled.
    auto answer = session.call("Library", "[]");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(describe(session.stop(signal)), "exit 0") << session.errors();
  }
}

// With no arguments and no display in the environment, the program must fail with exit 1 and point
// to the serve option on standard error.
TEST(BrowserModeStartTest, WithoutADisplayOrServeItExplainsBrowserModeAndFails) {
  Session session;
  session.launch({});
  EXPECT_EQ(describe(session.program().waitForExit(10s)), "exit 1");
  EXPECT_THAT(session.errors(), HasSubstr("vellora --serve"));
}

TEST(BrowserModeStartTest, AnUnreadableCatalogIsReportedLoggedAndEndsTheProgram) {
  Session session;
  // An unparsable catalog is put where the program reads it, under the data folder's bookshelf,
  // before launch.
  writeText(session.dataDir() + "/bookshelf/library.json", "not json");
  session.launch({"--serve"});
  // A failed start quits by itself once the failure has been shown.
  EXPECT_EQ(describe(session.program().waitForExit(10s)), "exit 0");
  // Standard error carries a fixed heading, ": ", and then the same message that goes into the log
  // record checked below.
  EXPECT_THAT(session.errors(), StartsWith("书库暂时无法打开: 书库记录无法读取，已保留备份："));

  // The error log holds one JSON object per line. Exactly one record is expected, written by the
  // library start-up step.
  std::string log = readText(session.dataDir() + "/electron-profile/logs/app-errors.log");
  std::vector<Json> records;
  // The log is walked line by line. For "{...}\n", end is the index of the line feed and start
  // becomes end + 1, which equals the size, so the loop stops. A last record without its line feed
  // fails the ASSERT.
  for (std::size_t start = 0; start < log.size();) {
    std::size_t end = log.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "record without a line feed: " << log;
    // This parse throws on a malformed line, which fails the test with the exception's text.
    records.push_back(Json::parse(log.substr(start, end - start)));
    start = end + 1;
  }
  ASSERT_EQ(records.size(), 1u) << log;
  EXPECT_EQ(records[0]["source"], "startup-library-init");
  EXPECT_THAT(records[0]["message"].get<std::string>(),
              StartsWith("书库记录无法读取，已保留备份："));
}

TEST(BrowserModeStartTest, APortInUseFailsTheStartAndLeavesTheFirstProgramAlone) {
  // The first session picks its own port. The second is told to take that same port through
  // --port.
  Session first;
  ASSERT_TRUE(first.start());
  const std::string port = std::to_string(first.port());
  Session second;
  second.launch({"--serve", "--port", port});
  EXPECT_EQ(describe(second.program().waitForExit(10s)), "exit 1");
  // The whole standard error is one line: the heading, the address, and the system's text for the
  // failed bind.
  EXPECT_EQ(second.errors(),
            "浏览器模式无法启动: 127.0.0.1:" + port + ": Address already in use\n");
  // Every request reaches the first program, which knows its own token.
  for (int i = 0; i < 20; ++i) {
    // Twenty calls made with the first program's token must all get 200. A 403 would mean a
    // request reached another listener.
    auto answer = first.call("Library", "[]");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200) << "request " << i;
  }
}

// Token and Host

TEST_F(BrowserModeTest, RequestsNeedTheTokenAndTheProgramsOwnHost) {
  // A book that does not exist: allowed requests reach the content server and get its 404.
  const std::string path = std::string(kBookPrefix) + "nope/source";
  const std::string token = session.token();
  const std::string port = std::to_string(session.port());
  // otherToken differs only in its first character: 'a' becomes 'b', and anything else becomes
  // 'a'. It keeps the real token's length, so a check on length alone cannot pass it.
  std::string otherToken = token;
  otherToken[0] = otherToken[0] == 'a' ? 'b' : 'a';
  // Headers are sent exactly as listed, with no token added. A 404 means the request passed the
  // guard and reached the content server, which knows no book "nope".
  struct Case {
    const char* name;
    std::string target;
    httplib::Headers headers;
    int status;
  };
  // The cases cover a 32-character prefix of the token, a Range header beside a missing token, the
  // token cookie among other cookies, and Host checks. For "other port", port % 65535 + 1 turns
  // 40000 into 40001 and 65535 into 1, so it never equals the real port.
  const Case cases[] = {
      {"no token", path, {}, 403},
      {"no token, with a range", path, {{"Range", "bytes=0-1"}}, 403},
      {"wrong token", path, {{"X-Vellora-Token", otherToken}}, 403},
      {"token prefix", path, {{"X-Vellora-Token", token.substr(0, 32)}}, 403},
      {"empty token", path, {{"X-Vellora-Token", ""}}, 403},
      {"token in the query of a book path", path + "?token=" + token, {}, 403},
      {"wrong cookie", path, {{"Cookie", "vellora_token=" + otherToken}}, 403},
      {"token header", path, {{"X-Vellora-Token", token}}, 404},
      {"token cookie", path, {{"Cookie", "theme=night; vellora_token=" + token}}, 404},
      {"localhost", path, {{"X-Vellora-Token", token}, {"Host", "localhost:" + port}}, 404},
      {"foreign host", path, {{"X-Vellora-Token", token}, {"Host", "evil.example:" + port}}, 403},
      {"host without port", path, {{"X-Vellora-Token", token}, {"Host", "127.0.0.1"}}, 403},
      {"other port",
       path,
       {{"X-Vellora-Token", token},
        {"Host", "127.0.0.1:" + std::to_string(session.port() % 65535 + 1)}},
       403},
      {"look-alike host",
       path,
       {{"X-Vellora-Token", token}, {"Host", "localhost.evil.example:" + port}},
       403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // When a Host header is given, httplib sends that one instead of its own. That lets each case
    // choose the Host the program sees.
    auto answer = session.client()->Get(c.target, c.headers);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status) << answer->body;
  }

  // Bound calls and the event stream are guarded the same way.
  auto call = session.client()->Post("/__vellora/ipc/Library", "[]", "application/json");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->status, 403);
  auto events = session.client()->Get("/__vellora/events");
  ASSERT_TRUE(events);
  EXPECT_EQ(events->status, 403);
}

TEST_F(BrowserModeTest, OpeningPageSetsAStrictHttpOnlyCookieThatThenSuffices) {
  // The opening page is requested with the token in the query. Any status but 403 is accepted,
  // since only the cookie it sets is checked.
  auto opened = session.client()->Get("/?token=" + session.token());
  ASSERT_TRUE(opened);
  EXPECT_NE(opened->status, 403);
  std::string cookie = opened->get_header_value("Set-Cookie");
  // The Set-Cookie value is split on ';' and leading spaces are trimmed. "vellora_token=T;
  // HttpOnly; SameSite=Strict" gives those three attributes. Because the loop runs while start <=
  // size, a missing header still yields one empty attribute, which then fails the first
  // comparison.
  std::vector<std::string> attributes;
  for (std::size_t start = 0; start <= cookie.size();) {
    // find returns npos after the last ';'. min turns that into the string's size, so the last
    // attribute is taken, and start = size + 1 ends the loop.
    std::size_t end = std::min(cookie.find(';', start), cookie.size());
    std::string attribute = cookie.substr(start, end - start);
    attribute.erase(0, attribute.find_first_not_of(' '));
    attributes.push_back(attribute);
    start = end + 1;
  }
  ASSERT_FALSE(attributes.empty());
  EXPECT_EQ(attributes[0], "vellora_token=" + session.token());
  EXPECT_THAT(attributes, ::testing::Contains("HttpOnly"));
  EXPECT_THAT(attributes, ::testing::Contains("SameSite=Strict"));

  // Only the name=value pair is sent back, with no token header. A 200 therefore shows the cookie
  // alone authorises bound calls.
  auto call = session.client()->Post("/__vellora/ipc/Library", {{"Cookie", attributes[0]}}, "[]",
                                     "application/json");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->status, 200);

  // Neither a wrong token nor the right one under a foreign Host gets the cookie.
  auto wrong = session.client()->Get("/?token=" + std::string(64, '0'));
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 403);
  EXPECT_FALSE(wrong->has_header("Set-Cookie"));
  // The right token under a Host without the program's address is still refused and gets no
  // cookie.
  auto foreign = session.client()->Get("/?token=" + session.token(), {{"Host", "evil.example"}});
  ASSERT_TRUE(foreign);
  EXPECT_EQ(foreign->status, 403);
  EXPECT_FALSE(foreign->has_header("Set-Cookie"));
}

// Bound calls and events

TEST_F(BrowserModeTest, BoundCallsResolve) {
  // A fresh data folder has no books, storage under the data folder's bookshelf, and three default
  // categories in this order.
  Json library = session.resolve("Library", Json::array());
  EXPECT_EQ(library["books"], Json::array());
  EXPECT_EQ(library["storagePath"], session.dataDir() + "/bookshelf");
  EXPECT_EQ(library["categories"], Json({"杂志", "漫画", "书籍"}));

  // Methods without a result and an empty drop both resolve with null.
  auto minimised = session.call("Minimize", "[]");
  ASSERT_TRUE(minimised);
  EXPECT_EQ(minimised->status, 200);
  EXPECT_EQ(Json::parse(minimised->body), Json({{"result", nullptr}}));
  // An empty path list with empty options resolves with null. The window state starts out as not
  // fullscreen.
  EXPECT_EQ(session.resolve("ImportDroppedPaths", Json::array({Json::array(), Json::object()})),
            nullptr);
  EXPECT_EQ(session.resolve("FullscreenState", Json::array()), false);
}

// Ranges belong to library files; an answer to a call is always whole.
TEST_F(BrowserModeTest, ARangeHeaderDoesNotCutABoundCallAnswer) {
  // The Range header is sent together with the token on a bound call that has no arguments.
  auto ranged =
      session.client()->Post("/__vellora/ipc/FullscreenState",
                             session.withToken({{"Range", "bytes=0-1"}}), "[]", "application/json");
  ASSERT_TRUE(ranged);
  EXPECT_EQ(ranged->status, 200);
  // A body cut to "bytes=0-1" would be its first two characters and fail to parse. The whole
  // object must come back.
  EXPECT_EQ(Json::parse(ranged->body, nullptr, false), Json({{"result", false}})) << ranged->body;
}

TEST_F(BrowserModeTest, DeepOrHugeArgumentsAreRefusedAndTheProgramKeepsServing) {
  // 300000 '[' followed by 300000 ']' is valid JSON, nested far past the 512-level limit in the
  // expected error. huge holds 33u << 20 = 34603008 characters plus four bytes of brackets and
  // quotes, over the 32 MiB limit.
  const std::size_t depth = 300000;
  const std::string deep = std::string(depth, '[') + std::string(depth, ']');
  std::string huge = "[\"" + std::string(33u << 20, 'x') + "\"]";
  // Each of the four methods gets both bodies. The pairs hold references to deep and huge, so the
  // 33 MiB string is not copied for each case.
  for (const char* method : {"Update", "Settings", "ImportDroppedPaths", "LogError"}) {
    SCOPED_TRACE(method);
    for (const auto& [arguments, error] :
         {std::pair<const std::string&, std::string>{deep, "nested deeper than 512 levels"},
          {huge, "arguments too large: more than 32 MiB"}}) {
      auto answer = session.call(method, arguments);
      ASSERT_TRUE(answer) << httplib::to_string(answer.error());
      EXPECT_EQ(answer->status, 400);
      // Both refusals must be a 400 whose body is exactly one "error" field.
      EXPECT_EQ(Json::parse(answer->body, nullptr, false), (Json{{"error", error}}));
    }
  }
  // After these eight refusals, an ordinary call is still answered.
  auto answer = session.call("Library", "[]");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
}

TEST_F(BrowserModeTest, BoundCallFailuresHaveTheirStatusAndText) {
  // A 404 is expected for unknown method names. Names are matched with their case, so "detail" is
  // unknown while "Detail" is not.
  struct Case {
    const char* method;
    std::string arguments;
    int status;
    std::string error;  // the exact rejection text; empty: any non-empty text
  };
  // The cases cover an unknown id, a relative dropped path, wrong argument types, too few
  // arguments, an object instead of an array, and a body that is not JSON. Each gives 400.
  const Case cases[] = {
      {"Detail", R"(["nope"])", 400, "找不到这本作品，可能已从书库移除。"},
      {"ImportDroppedPaths", R"([["relative/a.pdf"], {}])", 400, "拖入的文件路径无效。"},
      {"Detail", "[42]", 400, ""},
      {"Fullscreen", R"(["yes"])", 400, ""},
      {"Detail", "[]", 400, ""},
      {"Detail", R"({"id": "nope"})", 400, ""},
      {"Detail", "not json", 400, ""},
      {"NoSuchMethod", "[]", 404, ""},
      {"detail", R"(["nope"])", 404, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.arguments);
    auto answer = session.call(c.method, c.arguments);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status) << answer->body;
    // Only 400 answers are checked for an error body. The body of a 404 is not looked at.
    if (c.status != 400) continue;
    Json body = Json::parse(answer->body, nullptr, false);
    ASSERT_TRUE(body.is_object() && body.contains("error") && body["error"].is_string())
        << answer->body;
    if (c.error.empty()) {
      EXPECT_FALSE(body["error"].get<std::string>().empty());
    } else {
      EXPECT_EQ(body, Json({{"error", c.error}}));
    }
  }
}

// Browser mode exports notes as a download; without a display it has no save dialog to offer.
TEST_F(BrowserModeTest, SavingNotesToAFileIsRefusedWithoutADisplay) {
  // A text file is imported first, so the refusal below is about the missing save dialog and not
  // an unknown book.
  std::string file = session.dataDir() + "/notes.txt";
  writeText(file, "text");
  Json imported = session.resolve("ImportDroppedPaths", Json::array({Json::array({file}), {}}));
  std::string id = imported["books"][0]["id"];
  auto answer = session.call("SaveAnnotationsFile", Json::array({id, "zh-CN"}).dump());
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 400);
  EXPECT_EQ(Json::parse(answer->body),
            Json({{"error", "浏览器模式下无法打开保存窗口，请在页面中下载。"}}));
}

// Reads the event stream on a thread of its own until it has seen `wanted` events.
class EventStream {
 public:
  // The reader thread starts at once. It captures a copy of the token headers rather than the
  // session, so the session is not touched after construction. reader_ is assigned in the body,
  // once every member the thread uses exists.
  EventStream(const Session& session, std::size_t wanted)
      : client_(session.client()), wanted_(wanted) {
    reader_ = std::thread([this, headers = session.withToken()] {
      client_->Get(
          "/__vellora/events", headers,
          [this](const httplib::Response& response) {
            std::lock_guard lock(mutex_);
            status_ = response.status;
            type_ = response.get_header_value("Content-Type");
            changed_.notify_all();
            return response.status == 200;
          },
          [this](const char* data, std::size_t length) {
            std::lock_guard lock(mutex_);
            text_.append(data, length);
            changed_.notify_all();
            return !stopping_ && eventsLocked().size() < wanted_;
          });
      // Get returns when it is cancelled, fails, or the server ends the connection. ended_ then
      // releases both waits, whatever the cause.
      std::lock_guard lock(mutex_);
      ended_ = true;
      changed_.notify_all();
    });
  }

  // stopping_ is seen only by the content receiver, on the next chunk. The join may therefore wait
  // for the next keep-alive block, the end of the connection, or the client's 20 s read timeout.
  ~EventStream() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    reader_.join();
  }

  // The status of the stream once its headers have arrived; 0 when they did not come in time.
  int waitForHeaders() {
    std::unique_lock lock(mutex_);
    // This waits up to 10 s for the status or the end of the request. It returns 0 when neither
    // came.
    changed_.wait_for(lock, 10s, [&] { return status_ != 0 || ended_; });
    return status_;
  }

  std::string contentType() {
    std::lock_guard lock(mutex_);
    return type_;
  }

  // The events received, each "event: ...\ndata: ...", once `wanted` came or the wait ran out.
  std::vector<std::string> waitForEvents() {
    std::unique_lock lock(mutex_);
    // What has arrived is returned even when the wait ran out, so a failed ElementsAre shows the
    // events that did come.
    changed_.wait_for(lock, 10s, [&] { return ended_ || eventsLocked().size() >= wanted_; });
    return eventsLocked();
  }

 private:
  // Complete blocks of the stream, without the comment blocks that keep the stream alive.
  std::vector<std::string> eventsLocked() const {
    // text_ is split on blank lines, and blocks starting with ':' are dropped. ": x\n\nevent:
    // a\ndata: [1]\n\nevent: b" gives one event, because the last block has no blank line yet.
    // This must be called with mutex_ held.
    std::vector<std::string> events;
    for (std::size_t start = 0;;) {
      std::size_t end = text_.find("\n\n", start);
      if (end == std::string::npos) return events;
      std::string block = text_.substr(start, end - start);
      if (!block.starts_with(":")) events.push_back(block);
      start = end + 2;
    }
  }

  // client_ is used by the reader thread. The thread is joined in the destructor body, before any
  // member is destroyed.
  std::unique_ptr<httplib::Client> client_;
  std::size_t wanted_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_;
  std::string type_;
  int status_ = 0;
  bool ended_ = false;
  bool stopping_ = false;
  std::thread reader_;
};

TEST_F(BrowserModeTest, FullscreenChangesReachTheEventStream) {
  EventStream stream(session, 2);
  ASSERT_EQ(stream.waitForHeaders(), 200);
  EXPECT_THAT(stream.contentType(), StartsWith("text/event-stream"));

  // A null argument flips the state. The first call goes from false to true, [true] asks for the
  // state it already has, and the last null goes back to false. That makes two events, in order.
  EXPECT_EQ(session.resolve("Fullscreen", Json::array({nullptr})), true);
  // Asking for the state it already has changes nothing, so no event.
  EXPECT_EQ(session.resolve("Fullscreen", Json::array({true})), true);
  EXPECT_EQ(session.resolve("Fullscreen", Json::array({nullptr})), false);

  EXPECT_THAT(stream.waitForEvents(),
              ::testing::ElementsAre("event: window:fullscreen:changed\ndata: [true]",
                                     "event: window:fullscreen:changed\ndata: [false]"));
}

// Held connections

// A plain TCP connection to the program, for requests no HTTP client sends: a head that trickles
// in, a stream that is only opened.
class RawConnection {
 public:
  // SOCK_CLOEXEC keeps the socket out of any child this process starts later. connect blocks until
  // the loopback connection is made or refused, and connected_ records the result.
  explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  // Closing on destruction ends the connection from this side. Copies are deleted so that each
  // descriptor has exactly one owner.
  ~RawConnection() { ::close(fd_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return connected_; }

  bool send(std::string_view bytes) {
    // MSG_NOSIGNAL makes a write to a connection the program has closed return an error instead of
    // raising SIGPIPE in the test process. Success means every byte went out in this one call.
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
  }

  // What came until `marker` or the end of the connection, waiting at most `timeout`.
  std::string readUntil(std::string_view marker, std::chrono::milliseconds timeout) {
    // This polls in 50 ms steps until the marker is somewhere in all received bytes, the program
    // closes, or the deadline passes. The result may be partial.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (received_.find(marker) == std::string::npos && !ended_ &&
           std::chrono::steady_clock::now() < deadline) {
      receive(50ms);
    }
    return received_;
  }

  // Whether the program has ended the connection, looking for up to `timeout`.
  bool endedWithin(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!ended_ && std::chrono::steady_clock::now() < deadline) receive(50ms);
    return ended_;
  }

  const std::string& received() const { return received_; }

 private:
  // A poll timeout or error changes nothing. A recv of 0 (an orderly close) or an error marks the
  // connection as ended. At most 4096 bytes are read per call.
  void receive(std::chrono::milliseconds wait) {
    pollfd ready{.fd = fd_, .events = POLLIN, .revents = 0};
    if (::poll(&ready, 1, int(wait.count())) <= 0) return;
    char buffer[4096];
    ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    if (got <= 0) {
      ended_ = true;
      return;
    }
    received_.append(buffer, std::size_t(got));
  }

  int fd_;
  bool connected_ = false;
  bool ended_ = false;
  std::string received_;
};

// This is a complete raw request head for the event stream, with the program's Host and the token.
// It is sent over a RawConnection that reads no further than the response headers.
std::string eventsRequest(const Session& session) {
  return "GET /__vellora/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(session.port()) +
         "\r\nX-Vellora-Token: " + session.token() + "\r\nAccept: text/event-stream\r\n\r\n";
}

// Connections that send their head a byte at a time and open pages' event streams hold no worker:
// a bound call is still answered at once, and the program still stops at once.
TEST_F(BrowserModeTest, HeldConnectionsLeaveBoundCallsAnswered) {
  // Each of the 200 trickling heads is a POST without a token, about 280 bytes long. Sending one
  // byte per round, up to 2 s apart, none completes during the test. The 64 streams stay open and
  // are never read past their headers.
  constexpr int kTricklers = 200;
  constexpr int kStreams = 64;
  const std::string head =
      "POST /__vellora/ipc/Library HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(session.port()) +
      "\r\nX-Padding: " + std::string(200, 'x') + "\r\n\r\n[]";
  // All trickling connections must be made before any byte is sent.
  std::vector<std::unique_ptr<RawConnection>> tricklers;
  for (int i = 0; i < kTricklers; ++i) {
    tricklers.push_back(std::make_unique<RawConnection>(session.port()));
    ASSERT_TRUE(tricklers.back()->connected()) << "connection " << i;
  }
  std::mutex mutex;
  std::condition_variable stopped;
  bool done = false;
  // The thread holds the mutex while it sends. wait_for releases it for up to 2 s between bytes
  // and returns early once done is set, so stopping does not wait out a full interval.
  std::thread trickle([&] {
    std::unique_lock lock(mutex);
    for (std::size_t at = 0; at < head.size() && !done; ++at) {
      for (auto& trickler : tricklers) trickler->send(head.substr(at, 1));
      stopped.wait_for(lock, 2s, [&] { return done; });
    }
  });
  // stopTrickling sets done under the lock, wakes the thread and joins it. It has to run before
  // the test can leave, because destroying a joinable std::thread calls std::terminate. That is
  // why it is called ahead of the ASSERT below and right after the timed call.
  auto stopTrickling = [&] {
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    stopped.notify_all();
    trickle.join();
  };

  std::vector<std::unique_ptr<RawConnection>> streams;
  for (int i = 0; i < kStreams; ++i) {
    streams.push_back(std::make_unique<RawConnection>(session.port()));
    ASSERT_TRUE(streams.back()->send(eventsRequest(session)));
    std::string answer = streams.back()->readUntil("\r\n\r\n", 5s);
    if (!answer.starts_with("HTTP/1.1 200")) stopTrickling();
    ASSERT_THAT(answer, StartsWith("HTTP/1.1 200")) << "event stream " << i;
  }

  // The call's time is only recorded and printed. No limit is asserted.
  auto began = std::chrono::steady_clock::now();
  auto library = session.call("Library", "[]");
  auto took = std::chrono::steady_clock::now() - began;
  stopTrickling();
  ASSERT_TRUE(library) << httplib::to_string(library.error());
  EXPECT_EQ(library->status, 200);
  auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
  RecordProperty("LibraryMilliseconds", std::to_string(milliseconds));
  std::printf("Library answered in %lld ms beside %d trickling heads and %d event streams\n",
              static_cast<long long>(milliseconds), kTricklers, kStreams);

  // The open streams end with the program, which does not wait for them.
  began = std::chrono::steady_clock::now();
  // Stopping is timed the same way. Afterwards, each raw stream must see its connection closed
  // within 1 s. TearDown's own stop then finds nothing running.
  EXPECT_EQ(describe(session.stop(SIGTERM)), "exit 0") << session.errors();
  auto stopping = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - began)
                      .count();
  std::printf("stopped in %lld ms\n", static_cast<long long>(stopping));
  for (auto& stream : streams) EXPECT_TRUE(stream->endedWithin(1s));
}

TEST_F(BrowserModeTest, AConnectionTricklingItsHeadIsClosedOnceTheTimeLimitPasses) {
  // Unlike the trickling heads above, this one carries the token. It would be a valid request if
  // it arrived in time.
  const std::string head =
      "POST /__vellora/ipc/Library HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(session.port()) +
      "\r\nX-Vellora-Token: " + session.token() + "\r\nX-Padding: " + std::string(200, 'x') +
      "\r\n\r\n[]";
  RawConnection slow(session.port());
  ASSERT_TRUE(slow.connected());
  auto opened = std::chrono::steady_clock::now();
  bool ended = false;
  // One byte is sent per round, each followed by up to 500 ms of waiting for a close. About 280
  // bytes at 500 ms each would take well over two minutes, so the loop ends either when the
  // program closes or at the 40 s cap.
  for (std::size_t at = 0; at < head.size() && !ended; ++at) {
    slow.send(head.substr(at, 1));
    ended = slow.endedWithin(500ms);
    // The cap keeps the test bounded if the program never closes. The ASSERT below then fails.
    if (std::chrono::steady_clock::now() - opened > 40s) break;
  }
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - opened)
                  .count();
  std::printf("a trickling head was cut off after %lld ms\n", static_cast<long long>(took));
  ASSERT_TRUE(ended) << "still open after " << took << " ms";
  // The limit is seconds: a slow but honest sender has time for its head.
  EXPECT_GE(took, 5000);
  // Nothing may have come back: the connection is closed without any response.
  EXPECT_EQ(slow.received(), "");
  // The program serves on.
  auto answer = session.call("Library", "[]");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
}

// Content server

// The IMF-fixdate of a file's modification time, the form of "Last-Modified".
std::string httpDate(const std::string& path) {
  // A failed stat returns a text that can never equal a header value, so the comparison fails and
  // names the path. The time is taken in UTC, giving for example "Sat, 01 Jan 2000 00:00:00 GMT".
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return "cannot stat " + path;
  std::tm utc{};
  ::gmtime_r(&info.st_mtime, &utc);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
  return text;
}

// Bytes that differ from position to position, so a shifted range shows.
std::string patternBytes(std::size_t size) {
  std::string bytes(size, '\0');
  // Byte i is (i * 31 + 7) % 251: i = 0 gives 7, i = 1 gives 38, and i = 8 gives 255 % 251 = 4.
  // Since 251 is prime and does not divide 31, any shift shorter than 251 bytes changes the bytes
  // compared.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + 7) % 251);
  return bytes;
}

// A 404 must carry the given text plus a line feed, as UTF-8 plain text, with nosniff. The ASSERT
// inside this void helper only leaves the helper.
void expectNotFound(const httplib::Result& answer, std::string_view text) {
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 404);
  EXPECT_EQ(answer->body, std::string(text) + "\n");
  EXPECT_EQ(answer->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(answer->get_header_value("X-Content-Type-Options"), "nosniff");
}

// A library with a PDF (with a saved cover), an empty PDF, an image folder whose first image has
// an upper-case extension, and a stored work whose only page has no extension at all.
class ContentServerTest : public BrowserModeTest {
 protected:
  // The PDF is 5000 pattern bytes. The range cases below count from this size, for example
  // "bytes=-500" giving 4500-4999.
  static constexpr std::size_t kPdfSize = 5000;
  // The eight bytes of the PNG signature.
  static constexpr std::string_view kCoverBase64 = "iVBORw0KGgo=";
  static constexpr std::string_view kCoverBytes = "\x89PNG\r\n\x1a\n";

  // These files exist before the program starts: an extension-less page file, a page index
  // pointing at the files folder, and a catalog with one stored work. The work's pageIndex is
  // relative to the bookshelf folder, so it resolves to the books/stored/pages.json written here.
  void prepareData() override {
    writeText(session.filesDir() + "/scan-0001", "scanned page");
    std::string bookDir = session.dataDir() + "/bookshelf/books/stored";
    writeText(bookDir + "/pages.json",
              Json({{"directory", session.filesDir()},
                    {"pages", Json::array({Json{{"path", "scan-0001"}, {"number", 1}}})}})
                  .dump());
    Json book = {{"id", "stored"},
                 {"title", "Scan"},
                 {"author", "本地图片集"},
                 {"format", "画册"},
                 {"category", "漫画"},
                 {"seriesId", nullptr},
                 {"total", 1},
                 {"page", 1},
                 {"progress", 0},
                 {"favorite", false},
                 {"bookmarks", Json::array()},
                 {"addedAt", "2026-01-01T00:00:00.000Z"},
                 {"size", 0},
                 {"source", session.filesDir()},
                 {"originPath", session.filesDir()},
                 {"pageIndex", "books/stored/pages.json"}};
    writeText(session.dataDir() + "/bookshelf/library.json",
              Json({{"version", 3},
                    {"books", Json::array({book})},
                    {"categories", {"杂志", "漫画", "书籍"}},
                    {"series", Json::array()},
                    {"settings", {{"theme", "paper"}, {"fontSize", 19}}},
                    {"initialized", true}})
                  .dump(2));
  }

  // Unlike the stored work, these books are imported through a bound call after the program is up.
  // If the base SetUp failed there is no program, so the fixture returns early.
  void SetUp() override {
    BrowserModeTest::SetUp();
    if (HasFatalFailure()) return;
    pdfBytes = patternBytes(kPdfSize);
    writeText(session.filesDir() + "/book.pdf", pdfBytes);
    writeText(session.filesDir() + "/empty.pdf", "");
    writeText(session.filesDir() + "/scans/P1.PNG", "first page");
    writeText(session.filesDir() + "/scans/p2.jpg", "second page");
    // Three paths go in one call, and all three must be added. Titles come from the file name
    // without its extension, or from the folder name, which is how the ids are found below.
    Json imported = session.resolve("ImportDroppedPaths",
                                    Json::array({Json::array({session.filesDir() + "/book.pdf",
                                                              session.filesDir() + "/empty.pdf",
                                                              session.filesDir() + "/scans"}),
                                                 Json::object()}));
    ASSERT_TRUE(imported.is_object()) << imported;
    ASSERT_EQ(imported["result"]["added"], 3) << imported;
    for (const Json& book : imported["books"]) {
      std::string title = book["title"];
      if (title == "book") pdf = book["id"];
      if (title == "empty") empty = book["id"];
      if (title == "scans") scans = book["id"];
    }
    ASSERT_FALSE(pdf.empty() || empty.empty() || scans.empty()) << imported;
    // A data URL of the eight-byte PNG signature becomes the PDF's saved cover.
    Json covered = session.resolve(
        "SaveCover", Json::array({pdf, "data:image/png;base64," + std::string(kCoverBase64)}));
    ASSERT_TRUE(covered.is_object()) << covered;
    // The imported PDF is kept in the library as books/<id>/<id>.pdf. Comparing it with the
    // pattern shows the stored copy is byte for byte the original.
    pdfSource = bookFile(pdf, pdf + ".pdf");
    ASSERT_EQ(readText(pdfSource), pdfBytes);
  }

  std::string bookFile(const std::string& id, const std::string& name) const {
    return session.dataDir() + "/bookshelf/books/" + id + "/" + name;
  }

  std::string url(const std::string& id, std::string_view rest) const {
    return std::string(kBookPrefix) + id + "/" + std::string(rest);
  }

  std::string pdfBytes;
  std::string pdf, empty, scans;
  std::string pdfSource;
};

TEST_F(ContentServerTest, ServesLibraryFilesWithTheirHeaders) {
  struct Case {
    std::string target;
    std::string file;  // what must be served
    std::string type;
  };
  // For source, a trailing slash and any query are ignored. A cover takes an optional number after
  // it. Page numbers count from 0 and may carry one sign. The upper-case ".PNG" still gives
  // image/png, and the extension-less stored page gives application/octet-stream.
  const std::string cover = bookFile(pdf, pdf + "-cover.png");
  const std::string firstPage = session.filesDir() + "/scans/P1.PNG";
  const Case cases[] = {
      {url(pdf, "source"), pdfSource, "application/pdf"},
      {url(pdf, "source/"), pdfSource, "application/pdf"},
      {url(pdf, "source?v=3&token=x"), pdfSource, "application/pdf"},
      {url(empty, "source"), bookFile(empty, empty + ".pdf"), "application/pdf"},
      {url(pdf, "cover"), cover, "image/png"},
      {url(pdf, "cover/7"), cover, "image/png"},
      {url(scans, "page/0"), firstPage, "image/png"},
      {url(scans, "page/+0"), firstPage, "image/png"},
      {url(scans, "page/-0"), firstPage, "image/png"},
      {url(scans, "page/1"), session.filesDir() + "/scans/p2.jpg", "image/jpeg"},
      {url("stored", "page/0"), session.filesDir() + "/scan-0001", "application/octet-stream"},
  };
  // The saved cover holds exactly the decoded bytes of the data URL.
  EXPECT_EQ(readText(cover), kCoverBytes);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    auto answer = session.get(c.target);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, readText(c.file));
    EXPECT_EQ(answer->get_header_value("Content-Type"), c.type);
    // Content-Length must equal the file's size on disk, which is "0" for the empty PDF.
    EXPECT_EQ(answer->get_header_value("Content-Length"), std::to_string(fs::file_size(c.file)));
    EXPECT_EQ(answer->get_header_value("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(answer->get_header_value("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(answer->get_header_value("Accept-Ranges"), "bytes");
    // Last-Modified must be the served file's modification time in HTTP date form. For a page,
    // that is the original image in the files folder.
    EXPECT_EQ(answer->get_header_value("Last-Modified"), httpDate(c.file));
  }
}

TEST_F(ContentServerTest, AnswersEveryOtherPathWithItsFixed404) {
  struct Case {
    std::string target;
    std::string_view text;
  };
  // Paths outside the lower-case book prefix, including the plural "books" and upper-case
  // "__VELLORA", get the page text. A book path with no kind, or extra segments after a page
  // number, gets the plain text. Unknown ids, unknown or wrong-case kinds, kinds the format lacks,
  // and page numbers out of range or not plain decimal get the unreadable text.
  const Case cases[] = {
      {"/nothing", kPageNotFound},
      {"/__vellora/book", kPageNotFound},
      {"/__vellora/books/" + pdf + "/source", kPageNotFound},
      {"/__vellora/dialog/recharge", kPageNotFound},
      {"/__VELLORA/book/" + pdf + "/source", kPageNotFound},
      {"/__vellora/book/", kNotFound},
      {std::string(kBookPrefix) + pdf, kNotFound},
      {url(scans, "page/0/0"), kNotFound},
      {url(scans, "page/0/"), kNotFound},
      {url("nope", "source"), kUnreadable},
      {url(pdf, "thumbnail"), kUnreadable},
      {url(pdf, "Source"), kUnreadable},
      {url(pdf, "page/0"), kUnreadable},
      {url(pdf, "cover/x"), kUnreadable},
      {url(scans, "source"), kUnreadable},
      {url(scans, "cover"), kUnreadable},
      {url(scans, "page/-1"), kUnreadable},
      {url(scans, "page/2"), kUnreadable},
      {url(scans, "page/a"), kUnreadable},
      {url(scans, "page/1a"), kUnreadable},
      {url(scans, "page/0x1"), kUnreadable},
      {url(scans, "page/1.0"), kUnreadable},
      {url(scans, "page/+"), kUnreadable},
      {url(scans, "page/99999999999999999999"), kUnreadable},
      {url(scans, "page/"), kUnreadable},
      {url(scans, "page"), kUnreadable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    expectNotFound(session.get(c.target), c.text);
  }
}

TEST_F(ContentServerTest, APageNumberTakesOneSignAtMost) {
  const std::string firstPage = readText(session.filesDir() + "/scans/P1.PNG");
  // A single sign is accepted, and both "+0" and "-0" name page 0.
  for (const char* number : {"+0", "-0"}) {
    SCOPED_TRACE(number);
    auto answer = session.get(url(scans, std::string("page/") + number));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, firstPage);
  }
  // Two signs, in either order, make the number unreadable.
  for (const char* number : {"+-0", "+-1", "-+0", "++0", "--1"}) {
    SCOPED_TRACE(number);
    expectNotFound(session.get(url(scans, std::string("page/") + number)), kUnreadable);
  }
}

TEST_F(ContentServerTest, ARangeHeaderDoesNotChangeANotFoundAnswer) {
  // A Range header must not turn one of these 404s into a 416.
  expectNotFound(session.get("/nothing", {{"Range", "bytes=0-1"}}), kPageNotFound);
  expectNotFound(session.get(url("nope", "source"), {{"Range", "bytes=0-1"}}), kUnreadable);
}

// Access is decided before anything else about a request is looked at: a page of another site
// must not learn from an odd header's answer that the program is there.
TEST_F(ContentServerTest, AccessIsRefusedFirstWhateverTheOtherHeaders) {
  const std::string token = session.token();
  struct Access {
    const char* name;
    httplib::Headers headers;
    bool appliesToReading;  // the Origin rule is for requests that can change something
  };
  // Each refused way of asking is combined with each odd header below. Every combination is POSTed
  // to Settings, and for the first three it is also a GET of the PDF. The Origin case is checked
  // only on the POST.
  const Access refused[] = {
      {"no token", {}, true},
      {"no token, foreign host", {{"Host", "evil.example:1"}}, true},
      {"foreign host", {{"X-Vellora-Token", token}, {"Host", "evil.example:1"}}, true},
      {"foreign origin", {{"X-Vellora-Token", token}, {"Origin", "http://evil.example"}}, false},
  };
  const httplib::Headers odd[] = {
      {{"Range", "bytes=x"}},
      {{"Range", "items=0-1"}},
      {{"Range", "bytes=5-2"}},
      {{"Range", "bytes=" + std::string(6000, 'x')}},
      {{"Range", "bytes=0-1"}, {"If-Range", "yesterday"}},
      {{"Expect", "100-continue"}},
      {{"Content-Type", "multipart/form-data"}},
  };
  // Every refusal must look the same: 403, "Forbidden" and a line feed, and Connection: close,
  // whatever the other headers are.
  auto expectForbidden = [](const httplib::Result& answer) {
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 403);
    EXPECT_EQ(answer->body, "Forbidden\n");
    EXPECT_EQ(answer->get_header_value("Connection"), "close");
  };
  for (const Access& access : refused) {
    for (const httplib::Headers& headers : odd) {
      // Only the first header and at most 20 characters of its value go into the trace, so the
      // 6000-character range does not flood the output.
      SCOPED_TRACE(std::string(access.name) + ", " + headers.begin()->first + ": " +
                   headers.begin()->second.substr(0, 20));
      httplib::Headers sent = access.headers;
      // The odd header is added beside the access headers, since Headers is a multimap.
      sent.insert(headers.begin(), headers.end());
      expectForbidden(
          session.client()->Post("/__vellora/ipc/Settings", sent, "[]", "application/json"));
      if (access.appliesToReading) expectForbidden(session.client()->Get(url(pdf, "source"), sent));
    }
  }

  // With the token, a range that does not parse is the content server's to refuse.
  for (const char* range : {"bytes=x", "bytes=x-y", "items=0-1"}) {
    SCOPED_TRACE(range);
    auto answer = session.get(url(pdf, "source"), {{"Range", range}});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 416);
    EXPECT_EQ(answer->body, "invalid range\n");
    EXPECT_EQ(answer->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  }
}

TEST_F(ContentServerTest, MissingOrIrregularFilesAreNotFound) {
  // The stored PDF copy is removed, and the second scan is replaced by a folder with the same
  // name. Both must be unreadable, while the first scan is still served.
  fs::remove(pdfSource);
  fs::remove(session.filesDir() + "/scans/p2.jpg");
  fs::create_directory(session.filesDir() + "/scans/p2.jpg");
  expectNotFound(session.get(url(pdf, "source")), kUnreadable);
  expectNotFound(session.get(url(scans, "page/1")), kUnreadable);
  auto untouched = session.get(url(scans, "page/0"));
  ASSERT_TRUE(untouched);
  EXPECT_EQ(untouched->status, 200);
}

TEST_F(ContentServerTest, HostilePathsNeverLeaveTheLibrary) {
  // Each target tries to reach files outside the library through raw "..", escaped slashes and
  // dots, backslashes, NUL bytes, or page numbers at or past the 64-bit limits. Every one must end
  // in a fixed 404 text rather than a file. The client sends these targets without re-encoding
  // them.
  const std::string id = pdf;
  struct Case {
    std::string target;
    std::string_view text;
  };
  const Case cases[] = {
      {"/__vellora/book/../../../../../../etc/passwd", kNotFound},
      {"/__vellora/book/..%2F..%2F..%2F..%2F..%2F..%2Fetc%2Fpasswd", kNotFound},
      {"/__vellora/book/..%2F..%2F..%2F..%2F..%2F..%2Fetc%2Fpasswd/source", kNotFound},
      {"/__vellora/book/%2E%2E/source", kUnreadable},
      {"/__vellora/book/%2Fetc%2Fpasswd/source", kNotFound},
      {"/__vellora/book/..%5C..%5Cetc%5Cpasswd/source", kUnreadable},
      {url(id, "source/..%2F..%2F..%2F..%2Fetc%2Fpasswd"), kNotFound},
      {url(id, "cover/..%2F..%2Fsource"), kNotFound},
      {url(id + "%00", "source"), kUnreadable},
      {url(id, "source%00.png"), kUnreadable},
      {url(scans, "page/0%00"), kUnreadable},
      {url(scans, "page/9223372036854775807"), kUnreadable},
      {url(scans, "page/-9223372036854775808"), kUnreadable},
      {url(scans, "page/" + std::string(4000, '9')), kUnreadable},
      {"/__vellora/dialog/recharge/..%2F..%2Fbook%2F" + id + "%2Fsource", kNotFound},
      {"/__vellora/../../etc/passwd", kPageNotFound},
      {"/__vellora/%2E%2E/%2E%2E/etc/passwd", kPageNotFound},
      {"//etc/passwd", kPageNotFound},
      {"/etc/passwd", kPageNotFound},
  };
  for (const Case& c : cases) {
    // Targets are cut to 120 characters in the trace for the 4000-digit page number.
    SCOPED_TRACE(c.target.substr(0, 120));
    expectNotFound(session.get(c.target), c.text);
  }
}

TEST_F(ContentServerTest, RangesOfAFile) {
  const std::string size = std::to_string(kPdfSize);
  struct Case {
    std::string range;
    httplib::Headers extra;
    int status;
    std::string contentRange;  // empty: the header must be absent
    std::size_t first = 0;     // the bytes sent, for 200 and 206
    std::size_t count = 0;
  };
  const std::string modified = httpDate(pdfSource);
  const Case cases[] = {
      {"bytes=0-1023", {}, 206, "bytes 0-1023/" + size, 0, 1024},
      {"bytes=100-100", {}, 206, "bytes 100-100/" + size, 100, 1},
      {"bytes=-500", {}, 206, "bytes 4500-4999/" + size, 4500, 500},
      {"bytes=-9000", {}, 206, "bytes 0-4999/" + size, 0, kPdfSize},
      {"bytes=4000-", {}, 206, "bytes 4000-4999/" + size, 4000, 1000},
      {"bytes=4990-9999", {}, 206, "bytes 4990-4999/" + size, 4990, 10},
      {"bytes=5000-", {}, 416, "bytes */" + size},
      {"bytes=6000-7000", {}, 416, "bytes */" + size},
      {"bytes=-0", {}, 416, "bytes */" + size},
      {"bytes=x-y", {}, 416, ""},
      {"items=0-1", {}, 416, ""},
      {"bytes=5-2", {}, 416, ""},
      {"bytes=0", {}, 416, ""},
      {"bytes=-", {}, 416, ""},
      {"bytes=0-" + std::string(40, '9'), {}, 416, ""},
      {"bytes=" + std::string(40, '9') + "-", {}, 416, ""},
      {"bytes=" + std::string(6000, 'x'), {}, 416, ""},
      // Overlapping ranges that add up to more than the file: the file once, whole.
      {"bytes=0-4999,0-4999", {}, 200, "", 0, kPdfSize},
      {[] {
         // This builds "bytes=0-9" followed by 1200 more ",0-9": 1201 ranges asking for 12010
         // bytes in all, more than the 5000-byte file.
         std::string many = "bytes=0-9";
         for (int i = 0; i < 1200; ++i) many += ",0-9";
         return many;
       }(),
       {},
       200,
       "",
       0,
       kPdfSize},
      // A client holding another version gets the whole file instead of the range.
      {"bytes=0-1023", {{"If-Range", "Sat, 01 Jan 2000 00:00:00 GMT"}}, 200, "", 0, kPdfSize},
      {"bytes=0-1023", {{"If-Range", modified}}, 206, "bytes 0-1023/" + size, 0, 1024},
  };
  // Each case sends its Range header with its extra headers. An If-Range with an old date gets the
  // whole file, while one equal to Last-Modified gets the range.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range.substr(0, 60));
    httplib::Headers headers = c.extra;
    headers.emplace("Range", c.range);
    auto answer = session.get(url(pdf, "source"), headers);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    // get_header_value returns an empty string when the header is missing. An empty expectation
    // therefore checks that Content-Range is absent.
    EXPECT_EQ(answer->get_header_value("Content-Range"), c.contentRange);
    // 416 answers have no body to compare here. Their Content-Range has already been checked.
    if (c.status == 416) continue;
    EXPECT_EQ(answer->get_header_value("Content-Type"), "application/pdf");
    EXPECT_EQ(answer->body, pdfBytes.substr(c.first, c.count));
  }
}

// The parts of a multipart/byteranges body: each part's headers and bytes.
struct BodyPart {
  std::map<std::string, std::string> headers;
  std::string bytes;
};

std::vector<BodyPart> splitMultipart(const std::string& body, const std::string& boundary) {
  // Each "--boundary" starts a part, and "--boundary--" ends the body. A part's headers run to the
  // blank line, and its bytes run to the CRLF before the next delimiter. "--B\r\nContent-Range:
  // bytes 0-1/5000\r\n\r\nXY\r\n--B--" gives one part holding "XY". Anything else records a
  // failure and returns the parts found so far.
  const std::string delimiter = "--" + boundary;
  std::vector<BodyPart> parts;
  std::size_t at = body.find(delimiter);
  while (at != std::string::npos) {
    at += delimiter.size();
    if (body.compare(at, 2, "--") == 0) return parts;  // the closing delimiter
    if (body.compare(at, 2, "\r\n") != 0) break;
    at += 2;
    std::size_t headersEnd = body.find("\r\n\r\n", at);
    if (headersEnd == std::string::npos) break;
    BodyPart part;
    for (std::size_t line = at; line < headersEnd;) {
      std::size_t end = std::min(body.find("\r\n", line), headersEnd);
      std::string text = body.substr(line, end - line);
      std::size_t colon = text.find(": ");
      // Header lines without ": " are skipped. A repeated name keeps its last value.
      if (colon != std::string::npos) part.headers[text.substr(0, colon)] = text.substr(colon + 2);
      line = end + 2;
    }
    std::size_t next = body.find("\r\n" + delimiter, headersEnd + 4);
    if (next == std::string::npos) break;
    part.bytes = body.substr(headersEnd + 4, next - headersEnd - 4);
    parts.push_back(std::move(part));
    // Moving past the CRLF lands exactly on the next delimiter for the next round.
    at = next + 2;
  }
  ADD_FAILURE() << "malformed multipart body";
  return parts;
}

TEST_F(ContentServerTest, SeveralRangesComeAsMultipartByteranges) {
  // Three ranges, out of order and with spaces after the commas. The parts must come back in the
  // order asked, and "4990-" must run to the end of the file.
  auto answer = session.get(url(pdf, "source"), {{"Range", "bytes=0-1, 4990-, 100-199"}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 206);
  std::string type = answer->get_header_value("Content-Type");
  const std::string prefix = "multipart/byteranges; boundary=";
  ASSERT_THAT(type, StartsWith(prefix));
  // Content-Length must count the whole multipart body, boundaries included.
  EXPECT_EQ(answer->get_header_value("Content-Length"), std::to_string(answer->body.size()));
  auto parts = splitMultipart(answer->body, type.substr(prefix.size()));
  ASSERT_EQ(parts.size(), 3u);
  struct Expected {
    std::size_t first, count;
  };
  const Expected expected[] = {{0, 2}, {4990, 10}, {100, 100}};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    SCOPED_TRACE(i);
    const auto [first, count] = expected[i];
    EXPECT_EQ(parts[i].headers["Content-Range"], "bytes " + std::to_string(first) + "-" +
                                                     std::to_string(first + count - 1) + "/" +
                                                     std::to_string(kPdfSize));
    EXPECT_EQ(parts[i].headers["Content-Type"], "application/pdf");
    EXPECT_EQ(parts[i].bytes, pdfBytes.substr(first, count));
  }
}

TEST_F(ContentServerTest, AnEmptyFileIsSentWholeEvenToARangeRequest) {
  // A zero-byte file gets 200, an empty body and no Content-Range, even though any range on it
  // would have nothing to cover.
  auto answer = session.get(url(empty, "source"), {{"Range", "bytes=0-1023"}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, "");
  EXPECT_FALSE(answer->has_header("Content-Range"));
}

// A reader asks for many ranges of one file at once (PDF pages, thumbnails, search): each answer
// holds exactly its own bytes.
TEST_F(ContentServerTest, ManyRangesAtOnceEachGetTheirOwnBytes) {
  // Eight threads each ask for 40 ranges, each thread on its own client. For thread 1, n = 2:
  // first = (997 + 262) % 5000 = 1259 and last = 1259 + 74 = 1333, so 75 bytes. With n = 0, last
  // equals first and one byte is asked for.
  constexpr int kThreads = 8;
  constexpr int kRangesEach = 40;
  std::vector<std::thread> threads;
  std::vector<std::string> failures(kThreads);
  for (int thread = 0; thread < kThreads; ++thread) {
    threads.emplace_back([&, thread] {
      auto client = session.client();
      // A thread stops at its first wrong answer. Each thread writes only its own slot in
      // failures, so no lock is needed.
      for (int n = 0; n < kRangesEach && failures[thread].empty(); ++n) {
        std::size_t first = std::size_t(thread * 997 + n * 131) % kPdfSize;
        std::size_t last = std::min(kPdfSize - 1, first + std::size_t(n * 37 % 700));
        std::string range = "bytes=" + std::to_string(first) + "-" + std::to_string(last);
        auto answer = client->Get(url(pdf, "source"), session.withToken({{"Range", range}}));
        if (!answer || answer->status != 206 ||
            answer->body != pdfBytes.substr(first, last - first + 1)) {
          failures[thread] = range + " answered wrongly";
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Failures are collected as text and checked on the main thread once every thread has joined.
  for (const std::string& failure : failures) EXPECT_EQ(failure, "");
}

TEST_F(ContentServerTest, ConditionalRequests) {
  const std::string modified = httpDate(pdfSource);
  struct Case {
    const char* name;
    httplib::Headers headers;
    int status;
  };
  // An If-Modified-Since equal to the file's time gives 304, and an older one gives 200. An
  // If-Unmodified-Since in the past gives 412. Dates that do not parse, in any of the three HTTP
  // date forms, are ignored and give 200.
  const Case cases[] = {
      {"not modified since", {{"If-Modified-Since", modified}}, 304},
      {"modified since", {{"If-Modified-Since", "Sat, 01 Jan 2000 00:00:00 GMT"}}, 200},
      {"unmodified since the past",
       {{"If-Unmodified-Since", "Sat, 01 Jan 2000 00:00:00 GMT"}},
       412},
      {"unmodified since now", {{"If-Unmodified-Since", modified}}, 200},
      {"unreadable date", {{"If-Modified-Since", "yesterday"}}, 200},
      // Found by fuzzing: a signed field was read as a time of day. Unreadable dates are ignored.
      {"negative hour", {{"If-Unmodified-Since", "Sat, 01 Jan 2000 -1:00:00 GMT"}}, 200},
      {"negative minute", {{"If-Unmodified-Since", "Saturday, 01-Jan-00 00:-5:00 GMT"}}, 200},
      {"negative second", {{"If-Unmodified-Since", "Sat Jan  1 00:00:-9 2000"}}, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = session.get(url(pdf, "source"), c.headers);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    // Only a 200 carries the file. 304 and 412 answers must be empty.
    EXPECT_EQ(answer->body, c.status == 200 ? pdfBytes : "");
    if (c.status == 304) {
      EXPECT_EQ(answer->get_header_value("Last-Modified"), modified);
    }
  }
}

TEST_F(ContentServerTest, HeadGivesTheHeadersWithoutTheBody) {
  // HEAD must give the same size, type, date and range headers as GET, with no body.
  auto answer = session.client()->Head(url(pdf, "source"), session.withToken());
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, "");
  EXPECT_EQ(answer->get_header_value("Content-Length"), std::to_string(kPdfSize));
  EXPECT_EQ(answer->get_header_value("Content-Type"), "application/pdf");
  EXPECT_EQ(answer->get_header_value("Last-Modified"), httpDate(pdfSource));
  EXPECT_EQ(answer->get_header_value("Accept-Ranges"), "bytes");

  // The method is not looked at: any other one gets the file as well, whole, as ranges are for GET.
  auto posted = session.client()->Post(
      url(pdf, "source"), session.withToken({{"Range", "bytes=0-9"}}), "", "text/plain");
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->status, 200);
  EXPECT_EQ(posted->body, pdfBytes);
}

// Zip archives the way comics and e-books come: one made by the zip tool with a folder, a name in
// Chinese and a name that is not UTF-8, and archives broken in one way each.
class ArchiveEntriesTest : public BrowserModeTest {
 protected:
  // 268435456 bytes, the size limit named in the 413 text below.
  static constexpr std::uint64_t kMaxEntryBytes = std::uint64_t{256} << 20;
  static constexpr std::string_view kStoredPage = "stored page bytes";
  static constexpr std::string_view kChapterName = "第一话.xhtml";
  static constexpr std::string_view kChapter = "<html><body>第一话</body></html>";

  void SetUp() override {
    BrowserModeTest::SetUp();
    if (HasFatalFailure()) return;
    const std::string content = session.filesDir() + "/content";
    // The PNG entry is the eight-byte signature followed by 3000 pattern bytes. "odd\xff.txt" is a
    // file name containing a byte that is not valid UTF-8.
    pngBytes = std::string("\x89PNG\r\n\x1a\n", 8) + patternBytes(3000);
    writeText(content + "/003.png", pngBytes);
    writeText(content + "/pages/001.jpg", "jpeg page");
    writeText(content + "/" + std::string(kChapterName), kChapter);
    writeText(content + "/odd\xff.txt", "odd");
    writeText(content + "/page.png", kStoredPage);
    // Out of name order, so that a sorted listing shows.
    ASSERT_NO_FATAL_FAILURE(
        zip("", "book.cbz",
            {"003.png", "pages", "pages/001.jpg", std::string(kChapterName), "odd\xff.txt"}));
    // With -0 the page is stored uncompressed, so its bytes appear as they are in the archive. The
    // CRC and size edits below rely on that.
    ASSERT_NO_FATAL_FAILURE(zip("-0", "stored.zip", {"page.png"}));
    // -P gives the one entry password encryption, so reading it without a password must fail.
    ASSERT_NO_FATAL_FAILURE(zip("-P secret", "locked.cbz", {"page.png"}));

    const std::string book = readText(file("book.cbz"));
    const std::string stored = readText(file("stored.zip"));
    writeText(file("broken.cbz"), "not a zip at all");
    // Cutting the last 30 bytes removes the archive's end record, which is at least 22 bytes long,
    // so the file can no longer be opened as a zip.
    writeText(file("truncated.cbz"), book.substr(0, book.size() - 30));
    std::string flipped = stored;
    // The first occurrence of the page text is its stored data. XOR with 0x20 changes the case of
    // its first letter, so the length stays the same but the checksum no longer matches.
    std::size_t data = flipped.find(kStoredPage);
    ASSERT_NE(data, std::string::npos);
    flipped[data] ^= 0x20;
    writeText(file("crc.cbz"), flipped);
    // Declared sizes: huge is one byte over the limit, capped is exactly at it, short declares one
    // byte more than the 17 stored, and long one byte less.
    writeText(file("huge.cbz"), withDeclaredSize(stored, kMaxEntryBytes + 1));
    writeText(file("capped.cbz"), withDeclaredSize(stored, kMaxEntryBytes));
    writeText(file("short.cbz"), withDeclaredSize(stored, kStoredPage.size() + 1));
    writeText(file("long.cbz"), withDeclaredSize(stored, kStoredPage.size() - 1));

    // All nine are imported under .cbz names. stored.zip itself only serves as the base for the
    // edited copies.
    Json paths = Json::array();
    for (const char* name :
         {"book", "broken", "truncated", "crc", "locked", "huge", "capped", "short", "long"}) {
      paths.push_back(file(std::string(name) + ".cbz"));
    }
    Json imported = session.resolve("ImportDroppedPaths", Json::array({paths, Json::object()}));
    ASSERT_TRUE(imported.is_object()) << imported;
    // Every archive must be added, broken ones included. Their faults show only when entries are
    // served.
    ASSERT_EQ(imported["result"]["added"], paths.size()) << imported;
    // ids maps each title to its library id, for url() and source().
    for (const Json& work : imported["books"]) ids[work["title"]] = work["id"];
  }

  std::string file(const std::string& name) const { return session.filesDir() + "/" + name; }

  // Runs the zip tool in the content folder, so that entries are named relative to it.
  void zip(const std::string& options, const std::string& archive,
           const std::vector<std::string>& names) const {
    // The shell changes into the content folder so entry names are relative. -q silences zip and
    // -X leaves out extra file attributes. Every name is single-quoted. The ASSERT only leaves
    // this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    std::string command =
        "cd '" + session.filesDir() + "/content' && zip -q -X " + options + " '../" + archive + "'";
    for (const std::string& name : names) command += " '" + name + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  // The archive with its one entry's uncompressed size changed in the central directory, which is
  // what readers go by.
  static std::string withDeclaredSize(std::string archive, std::uint64_t size) {
    // Only the first central directory header is changed, which is enough for these one-entry
    // archives. Its uncompressed size sits at offset 24, stored little-endian and lowest byte
    // first. kMaxEntryBytes + 1 = 0x10000001 is written as 01 00 00 10.
    std::size_t header = archive.find("PK\x01\x02");
    if (header == std::string::npos) throw std::runtime_error("no central directory");
    for (int i = 0; i < 4; ++i) archive[header + 24 + i] = static_cast<char>(size >> (8 * i));
    return archive;
  }

  std::string url(const std::string& title, std::string_view rest) const {
    // ids.at throws for a title that was never imported, rather than building a path with an empty
    // id.
    return std::string(kBookPrefix) + ids.at(title) + "/" + std::string(rest);
  }

  std::string source(const std::string& title) const {
    const std::string& id = ids.at(title);
    // The imported archive is kept as books/<id>/<id>.cbz, and that is the file whose removal and
    // dates the tests use.
    return session.dataDir() + "/bookshelf/books/" + id + "/" + id + ".cbz";
  }

  std::string pngBytes;
  std::map<std::string, std::string> ids;
};

TEST_F(ArchiveEntriesTest, ListsTheEntriesInArchiveOrder) {
  auto answer = session.get(url("book", "entries"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200) << answer->body;
  EXPECT_EQ(answer->get_header_value("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(answer->get_header_value("Cache-Control"), "no-cache");
  EXPECT_EQ(answer->get_header_value("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(answer->get_header_value("Access-Control-Allow-Origin"), "*");
  // A folder entry keeps its trailing slash, with size 0. Other sizes are the uncompressed sizes.
  auto entry = [](std::string name, std::size_t size, bool folder) {
    return Json{{"name", name}, {"size", size}, {"folder", folder}};
  };
  // Names are as stored, never converted from an old code page; a stray byte becomes U+FFFD.
  EXPECT_EQ(Json::parse(answer->body, nullptr, false),
            Json({{"entries",
                   {entry("003.png", pngBytes.size(), false), entry("pages/", 0, true),
                    entry("pages/001.jpg", 9, false),
                    entry(std::string(kChapterName), kChapter.size(), false),
                    entry("odd\xEF\xBF\xBD.txt", 3, false)}}}))
      << answer->body;
}

TEST_F(ArchiveEntriesTest, ServesOneEntryInflatedWithItsType) {
  struct Case {
    std::string index;
    std::string bytes;
    std::string type;
  };
  // Index 1 is the folder and comes back empty. The .xhtml chapter is served as
  // application/octet-stream.
  const Case cases[] = {
      {"0", pngBytes, "image/png"},
      {"1", "", "application/octet-stream"},
      {"2", "jpeg page", "image/jpeg"},
      {"3", std::string(kChapter), "application/octet-stream"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    auto answer = session.get(url("book", "entry/" + c.index));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200) << answer->body;
    EXPECT_EQ(answer->body, c.bytes);
    EXPECT_EQ(answer->get_header_value("Content-Type"), c.type);
    EXPECT_EQ(answer->get_header_value("Content-Length"), std::to_string(c.bytes.size()));
    // Entries have no time of their own here. Last-Modified is the archive file's time.
    EXPECT_EQ(answer->get_header_value("Last-Modified"), httpDate(source("book")));
    EXPECT_EQ(answer->get_header_value("Cache-Control"), "no-cache");
    EXPECT_EQ(answer->get_header_value("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(answer->get_header_value("Access-Control-Allow-Origin"), "*");
  }
}

TEST_F(ArchiveEntriesTest, BadIndexesUnknownWorksAndMissingFilesAreNotFound) {
  struct Case {
    std::string target;
    std::string_view text;
  };
  // An index must be plain decimal, with no sign, leading zero, space or NUL, and below 5.
  // 18446744073709551616 is 2^64 and would become 0 in 64-bit arithmetic, and 2^64 + 1 would
  // become 1. Both must still be refused.
  const Case cases[] = {
      {url("book", "entry/x"), kNotFound},
      {url("book", "entry/-1"), kNotFound},
      {url("book", "entry/+0"), kNotFound},
      {url("book", "entry/-0"), kNotFound},
      {url("book", "entry/01"), kNotFound},
      {url("book", "entry/00"), kNotFound},
      {url("book", "entry/1.0"), kNotFound},
      {url("book", "entry/0x1"), kNotFound},
      {url("book", "entry/%201"), kNotFound},
      {url("book", "entry/1%00"), kNotFound},
      // Past the end, and numbers that would wrap around to a real entry.
      {url("book", "entry/5"), kNotFound},
      {url("book", "entry/18446744073709551615"), kNotFound},
      {url("book", "entry/18446744073709551616"), kNotFound},
      {url("book", "entry/18446744073709551617"), kNotFound},
      {url("book", "entry/"), kNotFound},
      {url("book", "entry"), kNotFound},
      {url("book", "entry/0/0"), kNotFound},
      {url("book", "entries/"), kNotFound},
      {url("book", "entries/0"), kNotFound},
      {std::string(kBookPrefix) + "nope/entries", kUnreadable},
      {std::string(kBookPrefix) + "nope/entry/0", kUnreadable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    expectNotFound(session.get(c.target), c.text);
  }

  // Once the stored archive is gone, both the listing and an entry are unreadable, not 422.
  fs::remove(source("book"));
  expectNotFound(session.get(url("book", "entries")), kUnreadable);
  expectNotFound(session.get(url("book", "entry/0")), kUnreadable);
}

TEST_F(ArchiveEntriesTest, UnreadableArchivesAndEntriesAreRefusedWithLibzipsText) {
  struct Case {
    std::string title;
    std::string rest;
    int status;
    std::string text;
  };
  // Broken archives get 422 with the zip library's message, and an entry over the limit gets 413.
  // capped is read because it is exactly at the limit, and then found to hold only 17 of its
  // declared bytes.
  const Case cases[] = {
      {"broken", "entries", 422, "Not a zip archive"},
      {"broken", "entry/0", 422, "Not a zip archive"},
      {"truncated", "entries", 422, "Not a zip archive"},
      {"crc", "entry/0", 422, "CRC error"},
      {"locked", "entry/0", 422, "No password provided"},
      {"short", "entry/0", 422, "Zip archive inconsistent"},
      {"long", "entry/0", 422, "Entry holds more data than its declared size"},
      // The cap itself is allowed: this one is read, and found short.
      {"capped", "entry/0", 422, "Zip archive inconsistent"},
      {"huge", "entry/0", 413, "Entry is larger than 256 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title + " " + c.rest);
    auto answer = session.get(url(c.title, c.rest));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    EXPECT_EQ(answer->body, c.text + "\n");
    EXPECT_EQ(answer->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  }

  // A damaged entry leaves the listing readable, with the size as declared.
  auto listed = session.get(url("huge", "entries"));
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->status, 200);
  EXPECT_EQ(Json::parse(listed->body, nullptr, false)["entries"][0]["size"], kMaxEntryBytes + 1)
      << listed->body;
}

TEST_F(ArchiveEntriesTest, EntriesNeedTheTokenLikeOtherBookUrls) {
  for (const char* rest : {"entries", "entry/0"}) {
    SCOPED_TRACE(rest);
    // Without a token, listing and entry requests are refused. With only the token cookie, they
    // are served.
    auto refused = session.client()->Get(url("book", rest));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    auto cookie =
        session.client()->Get(url("book", rest), {{"Cookie", "vellora_token=" + session.token()}});
    ASSERT_TRUE(cookie);
    EXPECT_EQ(cookie->status, 200);
  }
}

TEST_F(BrowserModeTest, RechargeDialogsAreNotFoundUntilRegistered) {
  // Before any pricing has been fetched, every recharge path is the plain 404: right names, other
  // cases, empty, with a trailing slash, or with extra segments.
  for (const char* region : {"zh", "intl", "ZH", "Intl", "other", "", "zh/", "zh/x"}) {
    SCOPED_TRACE(region);
    expectNotFound(session.get("/__vellora/dialog/recharge/" + std::string(region)), kNotFound);
  }
}

// The account and order methods against a stand-in of the translation service.
class TranslationMethodsTest : public BrowserModeTest {
 protected:
  // The service starts before the program, so its address goes into the environment used by the
  // launch in SetUp.
  void prepareData() override {
    service.start();
    session.translationUrl = service.url();
  }

  // The rejection text of a bound call that must fail.
  std::string reject(std::string_view method, const Json& arguments) const {
    // Only the error field of a refusal is returned. "<no error>" stands for a 400 whose object
    // lacks that field.
    auto answer = session.call(method, arguments.dump());
    if (!answer) {
      ADD_FAILURE() << method << ": no answer";
      return {};
    }
    EXPECT_EQ(answer->status, 400) << method << ": " << answer->body;
    return Json::parse(answer->body, nullptr, false).value("error", "<no error>");
  }

  standin::Service service;
};

TEST_F(TranslationMethodsTest, AccountAndOrderMethodsOverHttp) {
  const std::string email = "reader@example.com";
  const std::string password = "correct-horse-1";
  // With no one signed in, the account is null and nothing is pending or uploading.
  EXPECT_EQ(session.resolve("AccountMe", Json::array()),
            Json({{"account", nullptr}, {"pending", false}, {"uploading", false}}));
  // Registering with the fourth argument false is refused. The same call with true succeeds.
  EXPECT_EQ(reject("AccountLogin", {"register", email, password, false}),
            "请先阅读并同意服务条款和隐私政策");
  Json account = session.resolve("AccountLogin", {"register", email, password, true})["account"];
  std::string id = account["id"];
  EXPECT_EQ(account["email"], email);
  EXPECT_EQ(session.resolve("AccountMe", Json::array())["account"]["id"], id);
  // A cursor of 0 and a limit of 8 are sent to the service as "/ledger?limit=8": the cursor is
  // left out.
  EXPECT_EQ(session.resolve("AccountLedger", {0, 8}),
            Json({{"ledger", Json::array()}, {"next_cursor", nullptr}, {"total", 0}}));
  EXPECT_EQ(service.requests().back().path, "/ledger?limit=8");

  Json pricing = session.resolve("OrderPricing", Json::array());
  // OrderPricing gives two regions. After it, the zh dialog page serves the first region's
  // dialog_html exactly, while intl still answers 404 here.
  ASSERT_EQ(pricing["regions"].size(), 2u);
  auto page = session.get("/__vellora/dialog/recharge/zh");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body, pricing["regions"][0]["dialog_html"]);
  auto missing = session.get("/__vellora/dialog/recharge/intl");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);

  Json tier = pricing["regions"][0]["tiers"][0];
  // An order is made for the first tier of the first region. The same tier with the en-US locale
  // is refused. Closing the order is reflected in its state, after which open-checkout is refused,
  // and an unknown order id is refused too.
  Json order = session.resolve("CreateOrder", {tier, "wechat", "zh-CN"})["order"];
  std::string orderId = order["id"];
  EXPECT_EQ(order["state"], "pending");
  EXPECT_TRUE(order.contains("qr_code"));
  EXPECT_EQ(reject("CreateOrder", {tier, "wechat", "en-US"}), "非中文界面请使用 PayPal");
  EXPECT_EQ(session.resolve("Orders", {"pending"}).size(), 1u);
  EXPECT_EQ(session.resolve("OrderDetail", {orderId})["id"], orderId);
  EXPECT_EQ(session.resolve("OrderAction", {orderId, "close"})["order"]["state"], "closed");
  EXPECT_EQ(reject("OrderAction", {orderId, "open-checkout"}), "付款链接不可用。");
  EXPECT_EQ(reject("OrderAction", {"x", "query"}), "充值订单操作无效。");

  // After the password change and logout, order details need a signed-in account again.
  EXPECT_EQ(session.resolve("AccountChangePassword", {password, "new-pass-word-2"}),
            Json({{"ok", true}}));
  EXPECT_EQ(session.resolve("AccountLogout", Json::array()), Json({{"ok", true}}));
  EXPECT_EQ(reject("OrderDetail", {orderId}), "请先登录账号。");

  // The session survives a restart of the program, its token only ever on disk protected.
  session.resolve("AccountLogin", {"login", email, "new-pass-word-2", false});
  // tokenOf gives the bearer token the service issued. Its plain text must not appear in the saved
  // client file.
  std::string token = service.tokenOf(id);
  ASSERT_FALSE(token.empty());
  EXPECT_EQ(readText(session.dataDir() + "/translation-client.json").find(token),
            std::string::npos);
  ASSERT_EQ(describe(session.stop(SIGTERM)), "exit 0") << session.errors();
  // After the restart, the account is still signed in, and the next request carries the same
  // bearer token.
  ASSERT_TRUE(session.start());
  EXPECT_EQ(session.resolve("AccountMe", Json::array())["account"]["id"], id);
  EXPECT_EQ(service.requests().back().authorization, "Bearer " + token);
}

TEST_F(TranslationMethodsTest, MessagesAndSupportOverHttp) {
  const std::string signInFirst = "请先登录账号。";
  const std::string badMessage = "消息编号无效。";
  const std::string badQuestion = "请填写有效的订单与 1–3000 字问题";
  // Before sign-in, the inbox is empty with a null account. A cursor of -1 and a cursor given as
  // the string "0" get different refusals.
  EXPECT_EQ(session.resolve("TranslationInbox", Json::array({0})),
            Json({{"account_id", nullptr},
                  {"messages", Json::array()},
                  {"unread_count", 0},
                  {"next_cursor", nullptr}}));
  EXPECT_EQ(reject("TranslationReadMessage", Json::array({"all"})), signInFirst);
  EXPECT_EQ(reject("SupportTickets", Json::array()), signInFirst);
  EXPECT_EQ(reject("TranslationInbox", Json::array({-1})), "消息游标无效。");
  EXPECT_EQ(reject("TranslationInbox", Json::array({"0"})), "argument 1: expected a whole number");

  std::string id = session.resolve(
      "AccountLogin", {"register", "reader@example.com", "correct-horse-1", true})["account"]["id"];
  // Two messages are added. The inbox lists the newest first, so the first added is at index 1,
  // and both count as unread.
  service.addMessage(id, {{"title", "欢迎"}, {"body", "第一封"}});
  service.addMessage(id, {{"title", "通知"}});
  Json inbox = session.resolve("TranslationInbox", Json::array({0}));
  EXPECT_EQ(inbox["account_id"], id);
  ASSERT_EQ(inbox["messages"].size(), 2u);
  EXPECT_EQ(inbox["messages"][1]["title"], "欢迎");
  EXPECT_EQ(inbox["unread_count"], 2);
  EXPECT_EQ(inbox["next_cursor"], nullptr);

  // A message id written with a point is still a message id.
  std::int64_t newest = inbox["messages"][0]["id"];
  // The raw body writes the id as "N.0", which must still mark that one message read. end()[-2] is
  // the request before the last one the service saw.
  auto marked = session.call("TranslationReadMessage", "[" + std::to_string(newest) + ".0]");
  ASSERT_TRUE(marked);
  ASSERT_EQ(marked->status, 200) << marked->body;
  EXPECT_EQ(Json::parse(marked->body)["result"]["unread_count"], 1);
  EXPECT_EQ(service.requests().end()[-2].path, "/messages/" + std::to_string(newest) + "/read");
  // 7.5, 0, "ALL", "7" and null are all refused. Only the lower-case "all" marks every message
  // read.
  for (const Json& which : {Json(7.5), Json(0), Json("ALL"), Json("7"), Json(nullptr)}) {
    SCOPED_TRACE(which.dump());
    EXPECT_EQ(reject("TranslationReadMessage", Json::array({which})), badMessage);
  }
  EXPECT_EQ(session.resolve("TranslationReadMessage", Json::array({"all"}))["unread_count"], 0);

  std::string longest;
  // 3000 copies of one character, each three bytes in UTF-8, is the longest accepted question. The
  // length counts characters, not bytes.
  for (int i = 0; i < 3000; ++i) longest += "字";
  const Json questions[] = {
      {{"request_id", "req-00001"}, {"body", "  书打不开  "}},
      {{"request_id", "req-00002"}, {"order_id", ""}, {"body", longest}},
  };
  // Both questions are accepted. An empty order_id becomes null, and the body sent to the service
  // lacks the key altogether.
  for (const Json& question : questions) {
    Json ticket = session.resolve("SupportAsk", Json::array({question}));
    EXPECT_EQ(ticket["order_id"], nullptr);
    EXPECT_EQ(ticket["reply"], "");
  }
  EXPECT_EQ(Json::parse(service.requests().back().body),
            Json({{"request_id", "req-00002"}, {"body", longest}}));
  // One character over the limit, a body of only whitespace, the request id "short", and this
  // 32-character order id all get the same refusal.
  const Json refused[] = {
      {{"request_id", "req-00003"}, {"body", longest + "字"}},
      {{"request_id", "req-00004"}, {"body", " \n "}},
      {{"request_id", "short"}, {"body", "?"}},
      {{"request_id", "req-00005"},
       {"order_id", "0123456789ABCDEF0123456789ABCDEF"},
       {"body", "?"}},
  };
  for (const Json& question : refused) {
    EXPECT_EQ(reject("SupportAsk", Json::array({question})), badQuestion);
  }
  // The ticket list is newest first, and the body of the first question is stored with its spaces
  // trimmed.
  Json tickets = session.resolve("SupportTickets", Json::array());
  ASSERT_EQ(tickets.size(), 2u);
  EXPECT_EQ(tickets[1]["body"], "书打不开");
}

TEST_F(TranslationMethodsTest, UpdateCheckOverHttp) {
  // The version is given with surrounding spaces and a link starting with http. The answer has the
  // trimmed version, a null link and no update available.
  service.setVersion({{"latest_version", " 1.0.10 "}, {"download_url", "http://vellora.app/d"}});
  const Json withoutLink = {{"current_version", "1.0.0"},
                            {"latest_version", "1.0.10"},
                            {"download_url", nullptr},
                            {"update_available", false}};
  EXPECT_EQ(session.resolve("CheckUpdate", Json::array()), withoutLink);
  // Nothing is opened without a link that passes the check.
  EXPECT_EQ(reject("OpenUpdateDownload", Json::array()), "版本更新地址无效。");
  // The answered check is kept for the rest of the run.
  service.setVersion({{"latest_version", "1.0.10"}, {"download_url", "https://vellora.app/d"}});
  EXPECT_EQ(session.resolve("CheckUpdate", Json::array()), withoutLink);
  EXPECT_EQ(service.count("GET", "/version"), 1u);
}

// Translation tasks.

TEST_F(TranslationMethodsTest, AnUploadCutShortByAKillIsConfirmedAfterTheRestart) {
  const std::string email = "reader@example.com";
  // The account is made on the service directly and then signed in through the program. A two-page
  // image folder becomes the work to submit.
  std::string account = service.addAccount(email, "correct-horse-1", 100);
  session.resolve("AccountLogin", {"login", email, "correct-horse-1", false});
  std::string folder = session.filesDir() + "/scans";
  writeText(folder + "/p1.png", "page one");
  writeText(folder + "/p2.png", "page two");
  Json imported = session.resolve("ImportDroppedPaths", {Json::array({folder}), Json::object()});
  ASSERT_EQ(imported["books"].size(), 1u);
  std::string id = imported["books"][0]["id"];

  // The service takes the upload in and makes the task, but its answer never comes.
  service.addFault({.kind = standin::Fault::Kind::Delay,
                    .pathPrefix = "/tasks",
                    .method = "POST",
                    .delay = 60s,
                    .times = 1});
  Json submitted = session.resolve("TranslationSubmit", {id, "ja", "zh-Hans"});
  EXPECT_EQ(submitted["pending"], true);
  // The test waits, in 10 ms steps for up to 10 s, until the service has seen the POST. SIGKILL
  // then ends the program with no chance to clean up.
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (service.count("POST", "/tasks") == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(service.count("POST", "/tasks"), 1u);
  ASSERT_EQ(describe(session.stop(SIGKILL)), "signal 9");

  // The mark and the whole upload are on disk.
  std::string pendingFile = session.dataDir() + "/translation-pending.json";
  // The kill leaves two things on disk: the pending mark naming the account, and a copy of the
  // exact body the service received.
  Json saved = Json::parse(readText(session.dataDir() + "/translation-client.json"));
  EXPECT_EQ(saved["pending"], Json({{"user", account}}));
  EXPECT_EQ(readText(pendingFile), service.requests().back().body);

  // After the restart, the submission is still pending, with no upload under way. Logout is
  // refused until it is settled.
  ASSERT_TRUE(session.start());
  Json status = session.resolve("TranslationStatus", Json::array());
  EXPECT_EQ(status["pending"], true);
  EXPECT_FALSE(status.contains("uploading"));
  EXPECT_EQ(reject("AccountLogout", Json::array()),
            "请先等待上传完成或重试待确认的提交，再退出账号。");
  // The retry resolves the pending state and lists one task for the work, ready to download.
  Json retried = session.resolve("TranslationRetry", Json::array());
  EXPECT_EQ(retried["pending"], false);
  ASSERT_EQ(retried["tasks"].size(), 1u);
  EXPECT_EQ(retried["tasks"][0]["book_id"], id);
  EXPECT_EQ(retried["tasks"][0]["can_download"], true);
  // The same request again: the service recognised it and made no second task.
  std::vector<std::string> bodies;
  // The bodies of every POST /tasks are collected in order: the one cut short by the kill, and the
  // retry.
  for (const standin::Request& request : service.requests()) {
    if (request.method == "POST" && request.path == "/tasks") bodies.push_back(request.body);
  }
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[1], bodies[0]);
  // Once the task is confirmed, the saved upload copy is removed.
  EXPECT_FALSE(fs::exists(pendingFile));
}

}  // namespace
}  // namespace vellora
