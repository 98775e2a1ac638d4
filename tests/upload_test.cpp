// Browser mode's uploads against the real program over real HTTP (`vellora --serve` as a child
// process), and the staging folder's own rules on a library in a temporary folder.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/upload_staging.h"
#include "library/library.h"
#include "program_testing.h"
#include "test_support.h"

namespace vellora {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::readText;
using testing::TempDir;
using testing::writeText;
using Json = nlohmann::json;
using namespace std::chrono_literals;

// Each of the four texts is compared whole against the "error" field the program answers with. The
// wording must match the program's own wording exactly, or the tests that use them fail.
constexpr std::string_view kInvalidName = "文件名无效。";
constexpr std::string_view kFileTooLarge = "文件超过上传大小上限。";
constexpr std::string_view kUploadTooLarge = "上传内容超过大小上限。";
constexpr std::string_view kUploadGone = "上传已失效，请重新选择文件。";

// Every byte but letters, digits, ".", "-" and "_" as "%XX", as the page's encodeURIComponent
// would send a name (and more).
std::string encodeName(std::string_view name) {
  // Each byte outside the kept set becomes "%" followed by its high and low four bits as uppercase
  // hex. For example, space (0x20) becomes "%20" and "/" becomes "%2F", so "Photo Walk/p1.jpg"
  // goes out as "Photo%20Walk%2Fp1.jpg". A UTF-8 character gives one "%XX" per byte. Taking `c` as
  // unsigned char keeps `c >> 4` within 0..15 and keeps isalnum's argument in range.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : name) {
    if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Every regular file below `folder`, relative to it.
std::set<std::string> filesBelow(const std::string& folder) {
  // Both the constructor and increment take an error code, so nothing throws. A folder that does
  // not exist, or has been removed, yields an empty set. awaitPartialFiles relies on that when a
  // batch folder is gone.
  std::set<std::string> files;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    // Files may go while the program works: only names are compared, never followed.
    std::error_code gone;
    // lexically_relative works on the names alone, so "staging/b1/Book.pdf" under "staging"
    // becomes "b1/Book.pdf". The std::set keeps names in byte order, which the ElementsAre lists
    // rely on: "p1.jpg" < "p10.jpg" < "p2.jpg".
    if (it->is_regular_file(gone)) files.insert(it->path().lexically_relative(folder).string());
  }
  return files;
}

// One whole answer read from a raw connection; what came when three seconds have passed.
std::string readAnswer(int fd) {
  std::string text;
  // The three-second deadline bounds the wait when the program sends less than it announced or
  // never closes the connection.
  auto deadline = std::chrono::steady_clock::now() + 3s;
  char buffer[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    // The loop stops once the head is complete and the body has reached Content-Length. For
    // example, if "\r\n\r\n" starts at index 100 and the length is 40, the loop needs 144 bytes.
    // Without a Content-Length it reads until the peer closes or the deadline passes.
    std::size_t head = text.find("\r\n\r\n");
    std::smatch length;
    // The match is case-sensitive and needs exactly "Content-Length: ". Making it static compiles
    // the pattern once for all calls.
    static const std::regex kLength("Content-Length: (\\d+)\r\n");
    if (head != std::string::npos && std::regex_search(text, length, kLength) &&
        text.size() >= head + 4 + std::stoul(length[1].str())) {
      break;
    }
    pollfd ready{.fd = fd, .events = POLLIN, .revents = 0};
    // A 100 ms poll lets the deadline be checked again even when nothing arrives.
    if (::poll(&ready, 1, 100) <= 0) continue;
    ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    // A return of 0 means the program closed the connection; a negative return is an error. Either
    // way, what arrived so far is the answer.
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

// The program in browser mode on a data folder of its own, as a child process. Its standard error
// goes to a file, so a chatty child never blocks.
class Served {
 public:
  // HOME is pointed at this folder in start, so it is made before any start.
  Served() { fs::create_directories(root_ / "home"); }
  // The child is ended in the destructor's body, before the members are destroyed, so root_ is
  // removed only after the program has stopped.
  ~Served() { kill(); }

  std::string dataDir() const { return root_ / "data"; }
  std::string stagingDir() const { return dataDir() + "/upload-staging"; }
  std::string keptDir() const { return dataDir() + "/uploads"; }
  int port() const { return port_; }
  const std::string& token() const { return token_; }

  // `fileKilobytes` above 0 caps the size of every file the program writes, so that a disk
  // refusing a file half-way can be played.
  void start(std::size_t fileKilobytes = 0) {
    // With a cap, the shell sets its file size limit and then execs the program in its own place.
    // The binary is the argument after the script, so it arrives as "$0". The limit therefore
    // holds for the program's own process.
    std::string binary = VELLORA_BINARY;
    std::vector<std::string> arguments{"--serve"};
    if (fileKilobytes > 0) {
      arguments = {"-c", "ulimit -f " + std::to_string(fileKilobytes) + " && exec \"$0\" --serve",
                   binary};
      binary = "/bin/sh";
    }
    // The child gets only this environment. Configuration, data and home all lie inside root_, and
    // the catalog folder is one that this code never creates.
    program_ = std::make_unique<testing::Program>(
        binary, arguments,
        std::vector<std::string>{"PATH=/usr/bin:/bin", "HOME=" + (root_ / "home"),
                                 "XDG_CONFIG_HOME=" + (root_ / "config"), "VELLORA_TEST=1",
                                 "VELLORA_DATA_DIR=" + dataDir(),
                                 "VELLORA_CATALOG_DIR=" + (root_ / "no-catalog"),
                                 "VELLORA_TRANSLATION_URL=http://127.0.0.1:9"},
        root_ / "stderr.txt");
    // Waits up to ten seconds for the first line of output, which carries the port and token. An
    // ASSERT here leaves only start, so callers wrap start in ASSERT_NO_FATAL_FAILURE.
    std::string line = program_->firstLine(10s);
    auto address = testing::readAddressLine(line);
    ASSERT_TRUE(address) << line << readText(root_ / "stderr.txt");
    port_ = address->port;
    token_ = address->token;
  }

  // Ends the program at once, as a crash would.
  void kill() { program_.reset(); }

  std::unique_ptr<httplib::Client> client() const {
    // Each call makes a fresh client, so concurrent callers share none.
    auto made = std::make_unique<httplib::Client>("127.0.0.1", port_);
    // URL encoding is turned off so the "%XX" names from encodeName, and raw ones such as
    // "x%00y.pdf", reach the program exactly as written and are not encoded a second time.
    made->set_url_encode(false);
    made->set_connection_timeout(5);
    // Thirty seconds leaves room for the large bodies sent in some tests.
    made->set_read_timeout(30);
    return made;
  }

  httplib::Headers headers(httplib::Headers extra = {}) const {
    // The token goes onto a copy of the caller's headers, so other headers such as Host or Origin
    // ride along with it.
    extra.emplace("X-Vellora-Token", token_);
    return extra;
  }

  // An empty POST opens a new batch whose id is in result.batch. With no answer the id is "", and
  // later requests for that batch then fail.
  std::string begin() const {
    auto answer = client()->Post("/__vellora/upload", headers(), "", "text/plain");
    EXPECT_TRUE(answer && answer->status == 200) << (answer ? answer->body : "no answer");
    return answer ? Json::parse(answer->body)["result"]["batch"].get<std::string>() : "";
  }

  // This is the same request as begin, so each call also opens a batch; only the limit fields of
  // the result are used.
  Json limits() const {
    auto answer = client()->Post("/__vellora/upload", headers(), "", "text/plain");
    return Json::parse(answer->body)["result"];
  }

  static std::string filePath(const std::string& batch, const std::string& encodedName) {
    // The batch id sits in the path and the file name in the query string, which must already be
    // encoded.
    return "/__vellora/upload/" + batch + "?name=" + encodedName;
  }

  // Sends one file; `encodedName` goes into the address as it is given.
  httplib::Result sendRaw(const std::string& batch, const std::string& encodedName,
                          const std::string& body) const {
    return client()->Post(filePath(batch, encodedName), headers(), body,
                          "application/octet-stream");
  }

  // The name the file was stored under.
  std::string send(const std::string& batch, const std::string& name,
                   const std::string& body) const {
    auto answer = sendRaw(batch, encodeName(name), body);
    EXPECT_TRUE(answer && answer->status == 200)
        << name << ": " << (answer ? answer->body : httplib::to_string(answer.error()));
    // A failed send returns "", so a check against the expected stored name fails as well.
    return answer && answer->status == 200
               ? Json::parse(answer->body)["result"]["name"].get<std::string>()
               : "";
  }

  httplib::Result importRaw(const std::string& batch, const Json& options = Json::object()) const {
    // The options go as a JSON body; an empty object takes the program's defaults.
    return client()->Post("/__vellora/upload/" + batch + "/import", headers(), options.dump(),
                          "application/json");
  }

  Json import(const std::string& batch, const Json& options = Json::object()) const {
    auto answer = importRaw(batch, options);
    EXPECT_TRUE(answer && answer->status == 200) << (answer ? answer->body : "no answer");
    // The outer "result" is returned. The tests then read its own "result" counts and its "books"
    // list.
    return answer ? Json::parse(answer->body)["result"] : Json();
  }

  // Reads the library's file from disk, not through the program, so it shows what was actually
  // saved.
  Json catalog() const { return Json::parse(readText(dataDir() + "/bookshelf/library.json")); }

  // A socket to the program with a request's head sent and `bodyBytes` of its body.
  int openUpload(const std::string& batch, std::uint64_t declared, std::size_t bodyBytes,
                 const std::string& name = "cut.pdf") const {
    // A raw socket lets the announced Content-Length differ from the bytes sent. The request is
    // left unfinished, so the program keeps waiting on it. For example, announcing 1 << 20 and
    // sending 100 << 10 leaves 946176 bytes owed.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The name is put in as given. The default "cut.pdf" needs no encoding.
    std::string head =
        "POST " + filePath(batch, name) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
        "\r\nX-Vellora-Token: " + token_ + "\r\nContent-Length: " + std::to_string(declared) +
        "\r\n\r\n" + std::string(bodyBytes, 'x');
    // MSG_NOSIGNAL makes a write to a closed peer fail with an error instead of raising SIGPIPE.
    // The caller owns the returned descriptor and must close it.
    EXPECT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), ssize_t(head.size()));
    return fd;
  }

 private:
  TempDir root_;
  std::unique_ptr<testing::Program> program_;
  // The port and token stay zero and empty until start has read the program's first line.
  int port_ = 0;
  std::string token_;
};

// Each test starts its own program on its own folder. The program ends with `served` when the test
// ends.
class UploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A refused request's connection may close while the client still writes its body.
    ::signal(SIGPIPE, SIG_IGN);
    // Wrapping start in ASSERT_NO_FATAL_FAILURE stops the test when start's assertion fails.
    ASSERT_NO_FATAL_FAILURE(served.start());
  }

  // Waits until `count` files of `batch` are partly received: the program's side of connections
  // opened or cut by the test has then happened.
  void awaitPartialFiles(const std::string& batch, std::size_t count) {
    std::size_t partial = 0;
    // The check runs up to 250 times at 20 ms intervals, about five seconds. The count is taken on
    // names relative to the batch folder, so only partial files lying directly in it are counted.
    // A count of 0 is also met when the batch folder no longer exists.
    for (int i = 0; i < 250; ++i) {
      partial = 0;
      for (const std::string& file : filesBelow(served.stagingDir() + "/" + batch)) {
        partial += file.starts_with(".vellora-part-") ? 1 : 0;
      }
      if (partial == count) return;
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << partial << " partial files in " << batch << ", not " << count;
  }

  Served served;
};

// The page's imagePath is the part after "Harbor" of the image uploaded as
// "Harbor/images/harbor/h1/page_0001.png". The title is what the catalog later shows for the
// issue.
std::string issueJson() {
  return Json{{"id", "h1"},
              {"title", "Harbor Monthly 2026年1月"},
              {"magazine", {{"id", "harbor"}, {"name", "Harbor Monthly"}}},
              {"pages",
               {{{"pageNumber", 1},
                 {"imagePath", "/images/harbor/h1/page_0001.png"},
                 {"width", 1000},
                 {"height", 1000},
                 {"regions", Json::array()}}}}}
      .dump();
}

TEST_F(UploadTest, ImportsAsIfThePathsWereChosenAndKeepsOnlyWhatWorksUseInPlace) {
  std::string batch = served.begin();
  served.send(batch, "Report.PDF", "%PDF-1.4 report");
  served.send(batch, "notes.docx", "not a work");
  served.send(batch, "empty.txt", "");
  for (const char* page : {"p10.jpg", "p1.jpg", "p2.jpg"}) {
    served.send(batch, std::string("Photo Walk/") + page, page);
  }
  served.send(batch, "Photo Walk/readme.md", "# a document inside the image folder");
  served.send(batch, "Photo Walk/.DS_Store", "junk");
  served.send(batch, "Harbor/issues/h1.json", issueJson());
  served.send(batch, "Harbor/images/harbor/h1/page_0001.png", "png");

  // A null seriesId is sent explicitly and must come back null in the catalog.
  Json result = served.import(batch, {{"category", "漫画"}, {"seriesId", nullptr}});
  // Report.PDF, empty.txt, the image folder, the document inside it, and the issue.
  EXPECT_EQ(result["result"], Json::parse(R"({"added":5,"skipped":1,"errors":[]})"));

  std::map<std::string, Json> works;
  Json catalog = served.catalog();
  for (const Json& work : catalog["books"]) works[work["title"].get<std::string>()] = work;
  ASSERT_EQ(works.size(), 5u);
  // canonical resolves links in the temporary folder's path, so it matches the resolved path the
  // program records as originPath.
  const std::string kept = fs::canonical(served.keptDir()).string() + "/" + batch;
  EXPECT_EQ(works["Photo Walk"]["originPath"], kept + "/Photo Walk");
  EXPECT_EQ(works["Photo Walk"]["format"], "画册");
  EXPECT_EQ(works["Report"]["format"], "PDF");
  EXPECT_EQ(works["Report"]["category"], "漫画");
  EXPECT_TRUE(works["Report"]["seriesId"].is_null());
  EXPECT_EQ(works["Harbor Monthly 2026年1月"]["category"], "杂志");
  EXPECT_EQ(works["empty"]["size"], 0);

  // Documents were copied into their works' folders; the image folder's pages and the issue stay
  // where the works use them, and nothing else is kept.
  EXPECT_THAT(filesBelow(served.keptDir()),
              ElementsAre(batch + "/Harbor/images/harbor/h1/page_0001.png",
                          batch + "/Harbor/issues/h1.json", batch + "/Photo Walk/p1.jpg",
                          batch + "/Photo Walk/p10.jpg", batch + "/Photo Walk/p2.jpg"));
  EXPECT_THAT(filesBelow(served.stagingDir()), IsEmpty());
  EXPECT_FALSE(fs::exists(served.stagingDir() + "/" + batch));

  // Detail is reached through the bound-call route with the work's id in an array. Each page's url
  // is then fetched with the same token headers.
  auto pages =
      served.client()->Post("/__vellora/ipc/Detail", served.headers(),
                            Json::array({works["Photo Walk"]["id"]}).dump(), "application/json");
  ASSERT_TRUE(pages);
  Json detail = Json::parse(pages->body)["result"];
  ASSERT_EQ(detail["pages"].size(), 3u);
  auto third = served.client()->Get(detail["pages"][2]["url"].get<std::string>(), served.headers());
  ASSERT_TRUE(third);
  EXPECT_EQ(third->body, "p10.jpg");
}

TEST_F(UploadTest, AFailedImportLeavesNothingBehind) {
  std::string batch = served.begin();
  served.send(batch, "Photo Walk/1.jpg", "1");
  served.send(batch, "a.pdf", "%PDF");
  // An unknown category makes the whole import fail with 400. The checks below show that no file,
  // staged or kept, and no work is left.
  auto answer = served.importRaw(batch, {{"category", "不存在"}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 400);
  EXPECT_EQ(Json::parse(answer->body)["error"], "请选择有效的一级分类。");
  EXPECT_THAT(filesBelow(served.keptDir()), IsEmpty());
  EXPECT_THAT(filesBelow(served.stagingDir()), IsEmpty());
  EXPECT_THAT(served.catalog()["books"], IsEmpty());
  // The batch is gone with its import.
  EXPECT_EQ(served.importRaw(batch)->status, 404);
}

TEST_F(UploadTest, RequestsNeedTheTokenTheProgramsHostAndItsOwnOrigin) {
  // This is the origin the program's own page has, used below as the accepted Origin.
  const std::string own = "http://127.0.0.1:" + std::to_string(served.port());
  const std::string batch = served.begin();
  struct Case {
    std::string what;
    httplib::Headers headers;
    int status;
  };
  const std::vector<Case> cases = {
      {"no token", {}, 403},
      {"a wrong token", {{"X-Vellora-Token", std::string(64, '0')}}, 403},
      {"the token as a cookie", {{"Cookie", "vellora_token=" + served.token()}}, 200},
      {"another Host", served.headers({{"Host", "evil.example:" + std::to_string(served.port())}}),
       403},
      {"a page of another port",
       served.headers({{"Origin", "http://127.0.0.1:" + std::to_string(served.port() + 1)}}), 403},
      {"a page of another site", served.headers({{"Origin", "https://evil.example"}}), 403},
      {"a sandboxed frame", served.headers({{"Origin", "null"}}), 403},
      {"the program's own page", served.headers({{"Origin", own}}), 200},
      {"its own page by name",
       served.headers({{"Origin", "http://localhost:" + std::to_string(served.port())}}), 200},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.what);
    // Each case's description plus ".txt" names its file, so a stored file shows which case let it
    // through.
    auto sent = served.client()->Post(Served::filePath(batch, encodeName(each.what + ".txt")),
                                      each.headers, "words", "text/plain");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->status, each.status) << sent->body;
    auto begun = served.client()->Post("/__vellora/upload", each.headers, "", "text/plain");
    ASSERT_TRUE(begun);
    EXPECT_EQ(begun->status, each.status);
    // Bound calls have the same rules.
    auto called =
        served.client()->Post("/__vellora/ipc/Library", each.headers, "[]", "application/json");
    ASSERT_TRUE(called);
    EXPECT_EQ(called->status, each.status);
  }
  EXPECT_EQ(filesBelow(served.stagingDir() + "/" + batch),
            (std::set<std::string>{"the token as a cookie.txt", "the program's own page.txt",
                                   "its own page by name.txt"}));
}

TEST_F(UploadTest, HostileNamesAreRefusedAndNothingLeavesTheBatch) {
  const std::string batch = served.begin();
  // The refused names include an empty name and a raw "%00", both sent as written. They also
  // include a 256-character name plus ".pdf" and a 300-character folder name.
  const std::vector<std::string> refused = {
      encodeName("../escape.pdf"),
      encodeName("a/../../escape.pdf"),
      encodeName("/tmp/escape.pdf"),
      encodeName(".."),
      encodeName("."),
      encodeName("a//b.pdf"),
      encodeName("folder/"),
      "",
      "x%00y.pdf",
      encodeName(std::string(256, 'n') + ".pdf"),
      encodeName("deep/" + std::string(300, 'd') + "/a.pdf"),
  };
  for (const std::string& name : refused) {
    SCOPED_TRACE(name);
    auto answer = served.sendRaw(batch, name, "%PDF");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 400);
    EXPECT_EQ(Json::parse(answer->body)["error"], kInvalidName);
  }
  // Names that look odd but stay inside are kept as given.
  for (const std::string name : {"..hidden.pdf", "a..b/c.pdf", "名字 with spaces & 100%.pdf"}) {
    EXPECT_EQ(served.send(batch, name, "%PDF"), name);
  }
  EXPECT_FALSE(fs::exists(served.dataDir() + "/escape.pdf"));
  EXPECT_FALSE(fs::exists(served.dataDir() + "/upload-staging/escape.pdf"));
  EXPECT_FALSE(fs::exists("/tmp/escape.pdf"));
  EXPECT_EQ(filesBelow(served.stagingDir()),
            (std::set<std::string>{batch + "/..hidden.pdf", batch + "/a..b/c.pdf",
                                   batch + "/名字 with spaces & 100%.pdf"}));
}

TEST_F(UploadTest, TheSameNameTwiceKeepsBothFiles) {
  const std::string batch = served.begin();
  // A repeated name gets " (2)" before its last extension. A name that starts with a dot, such as
  // ".profile", gets the suffix at its end instead.
  EXPECT_EQ(served.send(batch, "Book.pdf", "first"), "Book.pdf");
  EXPECT_EQ(served.send(batch, "Book.pdf", "second"), "Book (2).pdf");
  EXPECT_EQ(served.send(batch, "Photos/1.png", "one"), "Photos/1.png");
  EXPECT_EQ(served.send(batch, "Photos/1.png", "uno"), "Photos/1 (2).png");
  EXPECT_EQ(served.send(batch, ".profile", "a"), ".profile");
  EXPECT_EQ(served.send(batch, ".profile", "b"), ".profile (2)");
  // A file where a folder of the batch already is does not replace the folder either.
  EXPECT_EQ(served.send(batch, "Photos", "a file"), "Photos (2)");
  EXPECT_EQ(readText(served.stagingDir() + "/" + batch + "/Book.pdf"), "first");
  EXPECT_EQ(readText(served.stagingDir() + "/" + batch + "/Book (2).pdf"), "second");
  Json result = served.import(batch);
  EXPECT_EQ(result["result"]["added"], 3);  // two books and one image folder
}

TEST_F(UploadTest, SizesBeyondTheLimitsAreRefusedBeforeAnythingIsStored) {
  Json limits = served.limits();
  const std::uint64_t fileLimit = limits["maxFileBytes"];
  const std::uint64_t uploadLimit = limits["maxUploadBytes"];
  EXPECT_EQ(fileLimit, 4ull << 30);
  const std::string batch = served.begin();

  // Too large a file is refused from its announced length, without waiting for its body.
  int tooLarge = served.openUpload(batch, fileLimit + 1, 0);
  std::string answer = readAnswer(tooLarge);
  ::close(tooLarge);
  EXPECT_THAT(answer, ::testing::StartsWith("HTTP/1.1 413"));
  EXPECT_THAT(answer, ::testing::HasSubstr(std::string(kFileTooLarge)));
  // Its body is never read, so the sender must not send another request after it.
  EXPECT_THAT(answer, ::testing::HasSubstr("Connection: close\r\n"));

  // Files on their way count against the upload's limit as soon as they start.
  std::uint64_t held = uploadLimit / fileLimit;
  ASSERT_LE(held, 24u) << "the test holds one server thread per file";
  std::vector<int> sockets;
  for (std::uint64_t i = 0; i < held; ++i)
    sockets.push_back(served.openUpload(batch, fileLimit, 1));
  // The pause lets the program register every held file before the request that goes over.
  std::this_thread::sleep_for(200ms);
  auto over =
      served.sendRaw(batch, "one-more.pdf", "%PDF" + std::string(uploadLimit % fileLimit, 'x'));
  ASSERT_TRUE(over);
  EXPECT_EQ(over->status, 413);
  EXPECT_EQ(Json::parse(over->body)["error"], kUploadTooLarge);

  // Cut off, they leave nothing and give their share back.
  for (int fd : sockets) ::close(fd);
  // Once the cut connections have left no partial file, a new small file must fit again.
  awaitPartialFiles(batch, 0);
  EXPECT_EQ(served.send(batch, "after.pdf", "%PDF"), "after.pdf");
  EXPECT_EQ(filesBelow(served.stagingDir()), (std::set<std::string>{batch + "/after.pdf"}));

  // A length must be announced.
  httplib::Client client("127.0.0.1", served.port());
  // A body with no known length is sent chunked, without Content-Length, and must be refused with
  // 411.
  auto chunked = client.Post(
      Served::filePath(batch, "c.pdf"), served.headers(),
      [](std::size_t offset, httplib::DataSink& sink) {
        if (offset == 0) sink.write("%PDF", 4);
        sink.done();
        return true;
      },
      "application/octet-stream");
  ASSERT_TRUE(chunked);
  EXPECT_EQ(chunked->status, 411);
}

TEST_F(UploadTest, ACutOffUploadLeavesNoFileAndTheRestImports) {
  const std::string batch = served.begin();
  served.send(batch, "whole.pdf", "%PDF whole");
  // One MiB is announced and 100 KiB sent. The test waits until the partial file exists before
  // cutting, so the program has surely started on it.
  int cut = served.openUpload(batch, 1 << 20, 100 << 10);
  awaitPartialFiles(batch, 1);
  ::close(cut);
  awaitPartialFiles(batch, 0);
  EXPECT_EQ(filesBelow(served.stagingDir()), (std::set<std::string>{batch + "/whole.pdf"}));
  Json result = served.import(batch);
  EXPECT_EQ(result["result"]["added"], 1);
  EXPECT_EQ(served.catalog()["books"][0]["title"], "whole");
}

// Far more than the program holds in memory for a file on its way to the disk: the body is read
// as the disk takes it, and arrives whole.
TEST_F(UploadTest, ALargeFileArrivesByteForByte) {
  // A 24 MiB body of values 0..250 that depend on each byte's position, so a shifted, lost or
  // repeated block would not compare equal.
  std::string bytes(24u << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>((i * 131 + i / 4099) % 251);
  const std::string batch = served.begin();
  EXPECT_EQ(served.send(batch, "Large.pdf", bytes), "Large.pdf");
  // EXPECT_TRUE on == keeps a failure from printing both 24 MiB strings.
  EXPECT_TRUE(readText(served.stagingDir() + "/" + batch + "/Large.pdf") == bytes);
}

// The disk refuses the file half-way (here the file size limit, whose signal the program inherits
// ignored): the sender still learns why, and nothing of the file is kept.
TEST_F(UploadTest, AFileTheDiskRefusesHalfWayIsAnsweredWithTheReason) {
  // The running program is ended first. SIGXFSZ is then ignored in the test process, and the new
  // child inherits that, so going over the size limit makes the write fail instead of killing the
  // program.
  served.kill();
  ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_NO_FATAL_FAILURE(served.start(4096));
  const std::string batch = served.begin();
  // Twelve MiB goes far past the file size limit that start(4096) sets.
  auto answer = served.sendRaw(batch, "Large.pdf", std::string(12u << 20, 'x'));
  ASSERT_TRUE(answer) << httplib::to_string(answer.error());
  EXPECT_EQ(answer->status, 500);
  // Parsing without exceptions turns a body that is not JSON into a discarded value, so the
  // comparison fails and prints the body instead of throwing.
  EXPECT_EQ(Json::parse(answer->body, nullptr, false),
            Json({{"error", "上传的文件无法保存：File too large"}}))
      << answer->body;
  awaitPartialFiles(batch, 0);
  EXPECT_THAT(filesBelow(served.stagingDir()), IsEmpty());
  EXPECT_EQ(served.send(batch, "small.pdf", "%PDF"), "small.pdf");
}

TEST_F(UploadTest, TwoUploadsAtOnceEachImportTheirOwnFiles) {
  // Each upload uses its own batch and files with its own prefix. Both threads call the same
  // Served, whose methods make a new client on every call.
  auto upload = [this](const std::string& prefix) {
    std::string batch = served.begin();
    for (int i = 0; i < 25; ++i) {
      served.send(batch, prefix + " " + std::to_string(i) + ".txt", prefix + std::to_string(i));
    }
    return served.import(batch)["result"]["added"].get<int>();
  };
  auto first = std::async(std::launch::async, upload, "Left");
  auto second = std::async(std::launch::async, upload, "Right");
  EXPECT_EQ(first.get(), 25);
  EXPECT_EQ(second.get(), 25);
  std::set<std::string> titles;
  Json catalog = served.catalog();
  for (const Json& work : catalog["books"]) titles.insert(work["title"]);
  // Fifty distinct titles show that no file from either batch was lost or merged into the other.
  EXPECT_EQ(titles.size(), 50u);
  EXPECT_THAT(filesBelow(served.stagingDir()), IsEmpty());
}

TEST_F(UploadTest, AFolderOfTenThousandImagesBecomesOneWork) {
  const std::string batch = served.begin();
  // One client is used for all ten thousand requests.
  auto client = served.client();
  for (int i = 1; i <= 10000; ++i) {
    std::string name = "Scans/" + std::to_string(i) + ".png";
    auto answer = client->Post(Served::filePath(batch, encodeName(name)), served.headers(), "png",
                               "image/png");
    ASSERT_TRUE(answer && answer->status == 200) << name;
  }
  Json result = served.import(batch);
  EXPECT_EQ(result["result"]["added"], 1);
  ASSERT_EQ(served.catalog()["books"].size(), 1u);
  EXPECT_EQ(served.catalog()["books"][0]["total"], 10000);
  // All ten thousand pages stay in the kept folder, because the work uses them in place.
  EXPECT_EQ(filesBelow(served.keptDir()).size(), 10000u);
}

TEST_F(UploadTest, MoreThanAThousandChosenFilesAreAllImported) {
  const std::string batch = served.begin();
  auto client = served.client();
  for (int i = 1; i <= 1001; ++i) {
    std::string name = "Note " + std::to_string(i) + ".txt";
    auto answer = client->Post(Served::filePath(batch, encodeName(name)), served.headers(), "text",
                               "text/plain");
    ASSERT_TRUE(answer && answer->status == 200) << name;
  }
  Json result = served.import(batch);
  EXPECT_EQ(result["result"]["added"], 1001);
  // Every one of the 1001 works is listed in the answer, not only counted.
  EXPECT_EQ(result["books"].size(), 1001u);
}

TEST_F(UploadTest, ADiscardedUploadIsGoneAndACrashedOneGoesAtTheNextStart) {
  const std::string discarded = served.begin();
  served.send(discarded, "a.pdf", "%PDF");
  // Deleting the batch removes its folder at once. Later uploads and imports to it get 404 with
  // the message for an upload that is gone.
  auto removed = served.client()->Delete("/__vellora/upload/" + discarded, served.headers());
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->status, 200);
  EXPECT_FALSE(fs::exists(served.stagingDir() + "/" + discarded));
  auto sent = served.sendRaw(discarded, "b.pdf", "%PDF");
  auto imported = served.importRaw(discarded);
  for (const httplib::Result* answer : {&sent, &imported}) {
    ASSERT_TRUE(*answer);
    EXPECT_EQ((*answer)->status, 404);
    EXPECT_EQ(Json::parse((*answer)->body)["error"], kUploadGone);
  }

  const std::string crashed = served.begin();
  served.send(crashed, "Photos/1.png", "1");
  // The unfinished upload leaves a partial file. Killing the program while that file and the
  // complete one are staged plays a crash.
  int cut = served.openUpload(crashed, 1 << 20, 1000);
  awaitPartialFiles(crashed, 1);
  served.kill();
  ::close(cut);
  EXPECT_FALSE(filesBelow(served.stagingDir()).empty());
  // The restart alone must empty the staging folder, and the catalog stays empty because nothing
  // was imported.
  ASSERT_NO_FATAL_FAILURE(served.start());
  EXPECT_THAT(filesBelow(served.stagingDir()), IsEmpty());
  EXPECT_THAT(served.catalog()["books"], IsEmpty());
}

// The staging folder's own rules, on a library in a temporary folder.
class UploadStagingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // These tests drive UploadStaging directly on a library, with no program or HTTP.
    auto made = library::Library::New(folder / "bookshelf", testing::kBookPrefix);
    ASSERT_TRUE(made) << made.error().message;
    books = std::move(*made);
    ASSERT_TRUE(books->Initialize(""));
  }

  TempDir folder;
  std::unique_ptr<library::Library> books;
};

TEST_F(UploadStagingTest, AnAbandonedUploadGoesWhenTheNextOneBegins) {
  app::UploadStaging staging(*books, folder / "staging", folder / "kept",
                             {.fileBytes = 100, .uploadBytes = 1000});
  auto clock = std::chrono::steady_clock::now();
  // The clock is captured by reference, so moving `clock` forward changes what the staging object
  // sees as the current time.
  staging.now = [&] { return clock; };
  auto left = staging.begin();
  ASSERT_TRUE(left);
  // The announced size, 4, matches the four bytes written.
  auto file = staging.receive(*left, "a.pdf", 4);
  ASSERT_TRUE(file);
  ASSERT_TRUE((*file)->write("%PDF"));
  ASSERT_TRUE((*file)->finish());
  // Releasing the file handle ends the upload, leaving only the stored file.
  file->reset();

  // One minute short of kAbandonedAfter the batch stays. Two minutes later it is one minute past,
  // and the next begin removes it.
  clock += app::UploadStaging::kAbandonedAfter - 1min;
  ASSERT_TRUE(staging.begin());
  EXPECT_TRUE(fs::exists(folder / "staging/" + *left + "/a.pdf"));
  clock += 2min;
  ASSERT_TRUE(staging.begin());
  EXPECT_FALSE(fs::exists(folder / "staging/" + *left));
  // A batch removed as abandoned answers further files with 404.
  auto late = staging.receive(*left, "b.pdf", 1);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().status, 404);
}

TEST_F(UploadStagingTest, AStartEmptiesWhatAnEarlierRunLeftInTheStagingFolder) {
  // These files are written before the staging object exists, so only its constructor can have
  // removed them.
  writeText(folder / "staging/0123/.vellora-part-aa", "partial");
  writeText(folder / "staging/0123/book.pdf", "%PDF");
  app::UploadStaging staging(*books, folder / "staging", folder / "kept",
                             {.fileBytes = 100, .uploadBytes = 1000});
  EXPECT_THAT(filesBelow(folder / "staging"), IsEmpty());
}

}  // namespace
}  // namespace vellora
