// Translation tasks: submitting a work, confirming its upload, following the tasks and storing a
// finished translation, over real HTTP against the stand-in service on 127.0.0.1, with the real
// library and vault on folders of their own.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/base64.h"
#include "standin_service.h"
#include "test_support.h"
#include "translation/client.h"
#include "translation/upload.h"
#include "translation_testing.h"

namespace vellora::translation {
namespace {

using testing::eventually;
using testing::ScopedServiceUrl;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using standin::Fault;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::readText;
using testing::TempDir;
using testing::writeText;
using Json = nlohmann::json;
using Ordered = nlohmann::ordered_json;
using Kind = Fault::Kind;

constexpr std::string_view kPassword = "correct-horse-1";

// A file of `size` bytes that takes no room on disk.
void writeSparse(const std::string& path, off_t size) {
  fs::create_directories(fs::path(path).parent_path());
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::ftruncate(fd, size), 0) << path;
  ::close(fd);
}

std::vector<std::string> keysOf(const Ordered& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// A page of an image work: its file name and content.
struct Page {
  std::string name;
  std::string content;
};

std::vector<Page> pagesOf(int count) {
  std::vector<Page> pages;
  for (int i = 1; i <= count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "p%04d.png", i);
    pages.push_back({name, "\x89PNG page " + std::to_string(i) + std::string(i % 3, '\0')});
  }
  return pages;
}

// A signed-in client on a data folder of its own, a library with works to submit, and a freshly
// started stand-in.
class TasksTest : public testing::ServiceTest {
 protected:
  std::string pendingFile = data + "/translation-pending.json";
  std::string account;

  void SetUp() override {
    ServiceTest::SetUp();
    if (HasFatalFailure()) return;
    // The first-contact notice counts as sent, so it stays out of the stand-in's log.
    writeText(stateFile, R"({"hello_sent": true})");
    open();
    account = signIn("reader@example.com", 500);
  }

  ClientOptions options() const {
    return {.defaultEndpoint = "http://127.0.0.1:9",
            .requestTimeout = 5s,
            .uploadTimeout = uploadDeadline};
  }

  std::chrono::milliseconds uploadDeadline = 5s;

  void open() {
    client = Client::New(
        data, *books, *keys, [](const std::string&) -> Status { return {}; }, "", options());
    auto started = client->Initialize();
    ASSERT_TRUE(started) << started.error().message;
  }

  std::string signIn(const std::string& email, long long balance) {
    std::string id = service.addAccount(email, std::string(kPassword), balance);
    auto signedIn = client->Login("login", email, std::string(kPassword), false);
    EXPECT_TRUE(signedIn) << signedIn.error().message;
    return id;
  }

  // Imports a folder of page images; the work's id.
  std::string importImages(const std::string& title, const std::vector<Page>& pages) {
    std::string folder = dir / ("in/" + title);
    fs::create_directories(folder);
    for (const Page& page : pages) writeText(folder + "/" + page.name, page.content);
    return importPath(folder, title);
  }

  std::string importFile(const std::string& name, std::string_view content) {
    std::string path = dir / ("in/" + name);
    writeText(path, content);
    return importPath(path, fs::path(name).stem().string());
  }

  std::string importPath(const std::string& path, const std::string& title) {
    auto imported = books->ImportPaths({path}, {});
    EXPECT_TRUE(imported) << imported.error().message;
    if (!imported) return {};
    EXPECT_EQ(imported->result.added, 1) << path;
    for (const library::BookSummary& book : imported->snapshot.books) {
      if (book.title == title) return book.id;
    }
    ADD_FAILURE() << "no work titled " << title;
    return {};
  }

  // Submits a work for translation from Japanese into Simplified Chinese.
  Result<TranslationState> submit(const std::string& bookId) {
    return client->Submit(bookId, "ja", "zh-Hans");
  }

  // The state once the upload worker has ended.
  // The state once the upload has ended. A refresh that overlapped the upload's end may list the
  // tasks from before it, so the state is read once more after.
  TranslationState settled() {
    EXPECT_TRUE(eventually([&] { return !client->StatusRefresh().uploading; }));
    return client->StatusRefresh();
  }

  std::vector<std::string> uploads() const {
    std::vector<std::string> bodies;
    for (const standin::Request& request : service.requests()) {
      if (request.method == "POST" && request.path == "/tasks") bodies.push_back(request.body);
    }
    return bodies;
  }

  Ordered savedState() const { return Ordered::parse(readText(stateFile)); }

  // Creates a task for the signed-in account the way another device would.
  long long taskFromAnotherDevice(const std::string& bookId) {
    httplib::Client other("127.0.0.1", service.port());
    Json body = {{"request_id", "another-device-1"},
                 {"book_id", bookId},
                 {"title", "elsewhere"},
                 {"source_language", "ja"},
                 {"target_language", "en"},
                 {"files", {{{"name", "a.png"}, {"data", "eA=="}}}}};
    auto answer = other.Post("/v1/tasks", {{"Authorization", "Bearer " + service.tokenOf(account)}},
                             body.dump(), "application/json");
    EXPECT_TRUE(answer && answer->status == 200);
    return answer ? Json::parse(answer->body).value("id", 0LL) : 0;
  }

  const TranslationTask* findTask(const TranslationState& state, std::int64_t id) {
    for (const TranslationTask& task : state.tasks) {
      if (task.id == id) return &task;
    }
    return nullptr;
  }
};

// The payload as this program encodes it, for comparing request bodies byte for byte.
std::string expectedBody(const std::string& requestId, const std::string& bookId,
                         const std::string& title, const std::vector<Page>& pages) {
  pendingUploadPayload payload{.requestId = requestId,
                               .bookId = bookId,
                               .title = title,
                               .sourceLanguage = "ja",
                               .targetLanguage = "zh-Hans"};
  for (const Page& page : pages) payload.files.push_back({page.name, encodeBase64(page.content)});
  return json::encode(payload);
}

// Submitting

TEST_F(TasksTest, SubmitAnswersAtOnceThenUploadsThePagesAndBindsTheTask) {
  std::vector<Page> pages = pagesOf(3);
  std::string bookId = importImages("漫画 第1卷", pages);

  auto submitted = submit(bookId);
  ASSERT_TRUE(submitted) << submitted.error().message;
  Ordered answer = Ordered::parse(json::encode(*submitted));
  EXPECT_THAT(keysOf(answer),
              ElementsAre("endpoint", "account", "tasks", "pending", "uploading", "mode"));
  EXPECT_EQ(answer["endpoint"], service.url());
  EXPECT_EQ(answer["account"]["id"], account);
  EXPECT_EQ(answer["tasks"], Ordered::array());
  EXPECT_EQ(answer["pending"], true);
  EXPECT_EQ(answer["uploading"], true);

  TranslationState state = settled();
  EXPECT_FALSE(state.pending);
  EXPECT_EQ(state.error, "");
  ASSERT_EQ(state.tasks.size(), 1u);
  const TranslationTask& task = state.tasks[0];
  EXPECT_EQ(task.bookId, bookId);
  EXPECT_EQ(task.pageCount, 3);
  EXPECT_TRUE(task.canDownload);
  // Neither "uploading" nor "error" is written when there is none.
  EXPECT_THAT(keysOf(Ordered::parse(json::encode(state))),
              ElementsAre("endpoint", "account", "tasks", "pending", "mode"));

  // The body is the payload exactly as this program encodes it, pages in the work's order.
  ASSERT_EQ(uploads().size(), 1u);
  std::string body = uploads()[0];
  std::string requestId = Json::parse(body)["request_id"];
  EXPECT_TRUE(std::regex_match(
      requestId,
      std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  EXPECT_EQ(body, expectedBody(requestId, bookId, "漫画 第1卷", pages));
  std::vector<standin::Request> requests = service.requests();
  auto posted = std::ranges::find_if(requests, [](const standin::Request& request) {
    return request.method == "POST" && request.path == "/tasks";
  });
  ASSERT_NE(posted, requests.end());
  const standin::Request& sent = *posted;
  EXPECT_EQ(sent.authorization, "Bearer " + service.tokenOf(account));
  EXPECT_EQ(sent.contentType, "application/json");

  Ordered saved = savedState();
  EXPECT_EQ(saved["pending"], nullptr);
  EXPECT_EQ(saved["bindings"],
            Ordered({{std::to_string(task.id), {{"book", bookId}, {"user", account}}}}));
  EXPECT_FALSE(fs::exists(pendingFile));
}

TEST_F(TasksTest, OnlyPdfAndImageWorksCanBeSubmitted) {
  const std::string pdf = "%PDF-1.4\n1 0 obj << /Type /Page >> endobj\n%%EOF\n";
  struct Case {
    std::string file;
    std::string content;
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {"paper.pdf", pdf, std::nullopt},
      {"novel.epub", "PK\x03\x04 not really", std::string(kUnsupportedWork)},
      {"notes.txt", "plain text", std::string(kUnsupportedWork)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::size_t before = uploads().size();
    std::string bookId = importFile(c.file, c.content);
    auto submitted = submit(bookId);
    if (c.refusal) {
      ASSERT_FALSE(submitted);
      EXPECT_EQ(submitted.error().message, *c.refusal);
      EXPECT_EQ(savedState()["pending"], nullptr);
      EXPECT_EQ(uploads().size(), before);
      continue;
    }
    ASSERT_TRUE(submitted) << submitted.error().message;
    EXPECT_FALSE(settled().pending);
    ASSERT_EQ(uploads().size(), before + 1);
    // The work's own copy of the document is the one file sent.
    Json files = Json::parse(uploads().back())["files"];
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0]["name"], bookId + ".pdf");
    EXPECT_EQ(files[0]["data"], encodeBase64(c.content));
  }
}

TEST_F(TasksTest, PageCountIsCheckedBeforeAnyFileAndThenTheUploadSize) {
  std::vector<Page> thousand = pagesOf(1000);
  std::string accepted = importImages("a thousand pages", thousand);

  // A page that cannot even be examined shows that 1001 pages are refused before any file is.
  std::vector<Page> tooMany = pagesOf(1001);
  std::string refused = importImages("a thousand and one pages", tooMany);
  fs::remove(dir / "in/a thousand and one pages/p0500.png");

  // Sizes are computed from the files' lengths: sparse pages just past the ceiling.
  std::string folder = dir / "in/too large";
  writeSparse(folder + "/p1.png", 201'302'016);
  writeSparse(folder + "/p2.png", 201'302'017);
  std::string tooLarge = importPath(folder, "too large");

  auto many = submit(refused);
  ASSERT_FALSE(many);
  EXPECT_EQ(many.error().message, kTooManyPages);
  auto large = submit(tooLarge);
  ASSERT_FALSE(large);
  EXPECT_EQ(large.error().message, "作品过大（上传约 512 MiB），超过 512 MiB 上限。请拆分后再试。");
  EXPECT_EQ(savedState()["pending"], nullptr);
  EXPECT_THAT(uploads(), IsEmpty());

  ASSERT_TRUE(submit(accepted));
  EXPECT_FALSE(settled().pending);
  ASSERT_EQ(uploads().size(), 1u);
  EXPECT_EQ(Json::parse(uploads()[0])["files"].size(), 1000u);
}

TEST(UploadSizeTest, TheCeilingIsOnTheBase64LengthPlusRoomForTheRest) {
  TempDir dir;
  struct Case {
    const char* name;
    std::vector<off_t> sizes;
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {"the largest accepted sum", {402'604'032}, std::nullopt},
      {"the same over three files", {134'201'344, 134'201'344, 134'201'344}, std::nullopt},
      {"one byte more",
       {402'604'033},
       "作品过大（上传约 512 MiB），超过 512 MiB 上限。请拆分后再试。"},
      {"a gigabyte", {1LL << 30}, "作品过大（上传约 1365 MiB），超过 512 MiB 上限。请拆分后再试。"},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> files;
    for (off_t size : c.sizes) {
      files.push_back(dir / ("f" + std::to_string(++round)));
      writeSparse(files.back(), size);
    }
    Status checked = assertUploadSize(files);
    if (!c.refusal) {
      EXPECT_TRUE(checked) << checked.error().message;
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().message, *c.refusal);
    }
  }
  Status missing = assertUploadSize({dir / "nothing here"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            "stat " + (dir / "nothing here") + ": No such file or directory");
}

// Confirming an upload

TEST_F(TasksTest, RefusalsEndTheUploadOtherFailuresKeepItForARetryWithTheSameRequestId) {
  struct Case {
    const char* name;
    Fault fault;
    std::string error;
    bool kept;
  };
  const Case cases[] = {
      {"402: not enough points",
       {.kind = Kind::Status, .status = 402, .body = R"({"error":"积分不足"})"},
       "积分不足",
       false},
      {"413: too large", {.kind = Kind::Status, .status = 413, .body = ""}, "服务错误 413", false},
      {"400: malformed",
       {.kind = Kind::Status, .status = 400, .body = R"({"error":"请求无效"})"},
       "请求无效",
       false},
      {"500: the service failed", {.kind = Kind::Status, .status = 500}, "服务错误 500", true},
      {"the connection dropped mid-request",
       {.kind = Kind::Drop},
       std::string(kCannotConnect),
       true},
  };
  int round = 0;
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    service.clearFaults();
    c.fault.pathPrefix = "/tasks";
    c.fault.method = "POST";
    c.fault.times = 1;
    service.addFault(c.fault);
    std::vector<Page> pages = pagesOf(2);
    std::string title = "work " + std::to_string(++round);
    std::string bookId = importImages(title, pages);
    std::size_t before = uploads().size();

    ASSERT_TRUE(submit(bookId));
    TranslationState state = settled();
    EXPECT_EQ(state.pending, c.kept);
    EXPECT_EQ(state.error, c.error);
    EXPECT_EQ(savedState()["pending"].is_null(), !c.kept);
    // A refused upload is of no further use; a kept one is all a retry needs.
    EXPECT_EQ(fs::exists(pendingFile), c.kept);
    ASSERT_EQ(uploads().size(), before + 1);

    if (!c.kept) {
      auto retried = client->Retry();
      ASSERT_FALSE(retried);
      EXPECT_EQ(retried.error().message, kNothingPendingForAccount);
      continue;
    }
    // The pages are no longer needed once the upload is stored.
    fs::remove_all(dir / ("in/" + title));
    auto retried = client->Retry();
    ASSERT_TRUE(retried) << retried.error().message;
    EXPECT_FALSE(retried->pending);
    EXPECT_FALSE(retried->uploading);
    EXPECT_EQ(retried->error, "");
    ASSERT_EQ(uploads().size(), before + 2);
    EXPECT_EQ(uploads()[before + 1], uploads()[before]);
    std::string requestId = Json::parse(uploads()[before])["request_id"];
    EXPECT_EQ(uploads()[before], expectedBody(requestId, bookId, title, pages));
    EXPECT_FALSE(fs::exists(pendingFile));
    EXPECT_EQ(savedState()["pending"], nullptr);
  }
}

TEST_F(TasksTest, AnUploadPastItsDeadlineIsConfirmedByTheRetryWithoutASecondTask) {
  service.addFault(
      {.kind = Kind::Delay, .pathPrefix = "/tasks", .method = "POST", .delay = 2s, .times = 1});
  client.reset();
  uploadDeadline = 300ms;
  open();
  std::string bookId = importImages("slow", pagesOf(1));
  ASSERT_TRUE(submit(bookId));
  TranslationState state = settled();
  EXPECT_TRUE(state.pending);
  EXPECT_EQ(state.error, kCannotConnect);

  auto retried = client->Retry();
  ASSERT_TRUE(retried) << retried.error().message;
  // The service made the task the first time; the same request id finds it again.
  ASSERT_EQ(retried->tasks.size(), 1u);
  EXPECT_TRUE(retried->tasks[0].canDownload);
  ASSERT_EQ(uploads().size(), 2u);
  EXPECT_EQ(uploads()[0], uploads()[1]);
}

TEST_F(TasksTest, AnUploadInProgressHoldsSubmissionRetryAndTheSession) {
  service.addFault(
      {.kind = Kind::Delay, .pathPrefix = "/tasks", .method = "POST", .delay = 1s, .times = 1});
  std::string first = importImages("first", pagesOf(1));
  std::string second = importImages("second", pagesOf(1));
  ASSERT_TRUE(submit(first));

  for (auto refusal : {submit(second), client->Retry()}) {
    ASSERT_FALSE(refusal);
    EXPECT_EQ(refusal.error().message, kSubmitting);
  }
  auto signIn = client->Login("login", "reader@example.com", std::string(kPassword), false);
  ASSERT_FALSE(signIn);
  EXPECT_EQ(signIn.error().message, kSubmitting);
  auto signOut = client->Logout();
  ASSERT_FALSE(signOut);
  EXPECT_EQ(signOut.error().message, kCannotSignOutYet);

  EXPECT_FALSE(settled().pending);
  ASSERT_TRUE(submit(second));
  EXPECT_EQ(settled().tasks.size(), 2u);
}

TEST_F(TasksTest, PagesThatCannotBeReadEndTheUploadWithNothingLeftPending) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> spoil;
    std::string error;
  };
  const Case cases[] = {
      {"a folder in place of a page",
       [](const std::string& page) {
         fs::remove(page);
         fs::create_directory(page);
       },
       "not a regular file: "},
      // Reading a pipe would wait for a writer for ever, holding the upload and the session.
      {"a pipe in place of a page",
       [](const std::string& page) {
         fs::remove(page);
         ASSERT_EQ(::mkfifo(page.c_str(), 0644), 0);
       },
       "not a regular file: "},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string title = "spoilt " + std::to_string(++round);
    std::string bookId = importImages(title, pagesOf(3));
    std::string page = dir / ("in/" + title + "/p0002.png");
    c.spoil(page);

    ASSERT_TRUE(submit(bookId));
    TranslationState state = settled();
    EXPECT_FALSE(state.pending);
    EXPECT_EQ(state.error, c.error + page);
    EXPECT_EQ(savedState()["pending"], nullptr);
    EXPECT_FALSE(fs::exists(pendingFile));
    EXPECT_THAT(uploads(), IsEmpty());
    // Nothing to confirm, and the next submission may go ahead.
    auto retried = client->Retry();
    ASSERT_FALSE(retried);
    EXPECT_EQ(retried.error().message, kNothingPendingForAccount);
  }
  std::string good = importImages("good", pagesOf(1));
  ASSERT_TRUE(submit(good));
  TranslationState state = settled();
  EXPECT_EQ(state.error, "");
  EXPECT_EQ(state.tasks.size(), 1u);
}

TEST_F(TasksTest, APendingUploadBelongsToTheAccountThatStartedIt) {
  client.reset();
  Ordered saved = savedState();
  saved["pending"] = {{"user", "acct_someone_else"}};
  writeText(stateFile, saved.dump());
  writeText(pendingFile, expectedBody("0b9e3d1c-7a45-4c1e-9f6b-2d8a1e5c7f30", "x", "x", {}));
  open();

  auto retried = client->Retry();
  ASSERT_FALSE(retried);
  EXPECT_EQ(retried.error().message, kNothingPendingForAccount);
  auto submitted = submit(importImages("mine", pagesOf(1)));
  ASSERT_FALSE(submitted);
  EXPECT_EQ(submitted.error().message, kPendingUnconfirmed);
  EXPECT_THAT(uploads(), IsEmpty());
  EXPECT_EQ(savedState()["pending"]["user"], "acct_someone_else");
  EXPECT_TRUE(fs::exists(pendingFile));
}

TEST_F(TasksTest, AMarkWhoseUploadIsGoneIsWithdrawnByTheRetry) {
  client.reset();
  Ordered saved = savedState();
  saved["pending"] = {{"user", account}};
  writeText(stateFile, saved.dump());
  open();
  ASSERT_TRUE(client->StatusRefresh().pending);

  auto retried = client->Retry();
  ASSERT_FALSE(retried);
  EXPECT_EQ(retried.error().message, "open " + pendingFile + ": No such file or directory");
  EXPECT_FALSE(client->StatusRefresh().pending);
  EXPECT_EQ(savedState()["pending"], nullptr);
  ASSERT_TRUE(submit(importImages("again", pagesOf(1))));
  EXPECT_EQ(settled().tasks.size(), 1u);
}

TEST_F(TasksTest, AnUploadThatCannotBeReadIsSetAsideAndItsMarkDropped) {
  const std::string stored =
      expectedBody("0b9e3d1c-7a45-4c1e-9f6b-2d8a1e5c7f30", "x", "x", pagesOf(2));
  struct Case {
    const char* name;
    std::string content;
  };
  const Case cases[] = {
      {"cut in half", stored.substr(0, stored.size() / 2)},
      {"empty", ""},
      {"not JSON", "<html>503 Service Unavailable</html>"},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Left so by an earlier run: the mark and its upload survive the restart.
    client.reset();
    Ordered saved = savedState();
    saved["pending"] = {{"user", account}};
    writeText(stateFile, saved.dump());
    writeText(pendingFile, c.content);
    open();
    ASSERT_TRUE(client->StatusRefresh().pending);
    std::size_t sent = uploads().size();

    auto retried = client->Retry();
    ASSERT_FALSE(retried);
    EXPECT_EQ(retried.error().message, "上次提交的记录已损坏，请重新提交。");
    EXPECT_FALSE(client->StatusRefresh().pending);
    EXPECT_EQ(savedState()["pending"], nullptr);
    EXPECT_EQ(uploads().size(), sent);

    // Moved aside with its bytes as they were, out of the next upload's way.
    EXPECT_FALSE(fs::exists(pendingFile));
    std::vector<std::string> aside;
    for (const auto& entry : fs::directory_iterator(data)) {
      std::string name = entry.path().filename().string();
      if (name.starts_with("translation-pending.json.damaged-")) aside.push_back(entry.path());
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readText(aside[0]), c.content);
    fs::remove(aside[0]);

    // Sign-out and submission work again.
    ASSERT_TRUE(client->Logout());
    ASSERT_TRUE(client->Login("login", "reader@example.com", std::string(kPassword), false));
    ASSERT_TRUE(submit(importImages("again " + std::to_string(++round), pagesOf(1))));
    TranslationState state = settled();
    EXPECT_EQ(state.error, "");
    EXPECT_EQ(state.tasks.size(), static_cast<std::size_t>(round));
  }
}

TEST_F(TasksTest, AClientClosedMidUploadLeavesItForARetryAfterTheRestart) {
  service.addFault(
      {.kind = Kind::Delay, .pathPrefix = "/tasks", .method = "POST", .delay = 30s, .times = 1});
  std::string bookId = importImages("interrupted", pagesOf(2));
  ASSERT_TRUE(submit(bookId));
  ASSERT_TRUE(eventually([&] { return uploads().size() == 1; }));
  // Cuts the request short instead of waiting for its answer.
  client.reset();

  EXPECT_EQ(savedState()["pending"]["user"], account);
  open();
  TranslationState state = client->StatusRefresh();
  EXPECT_TRUE(state.pending);
  EXPECT_FALSE(state.uploading);
  auto retried = client->Retry();
  ASSERT_TRUE(retried) << retried.error().message;
  ASSERT_EQ(retried->tasks.size(), 1u);
  EXPECT_EQ(retried->tasks[0].bookId, bookId);
  EXPECT_EQ(uploads()[1], uploads()[0]);
}

TEST_F(TasksTest, StoppingCutsAnUploadShortAndItsMarkStaysForTheNextRun) {
  service.addFault(
      {.kind = Kind::Delay, .pathPrefix = "/tasks", .method = "POST", .delay = 30s, .times = 2});
  client.reset();
  uploadDeadline = 60s;
  open();
  std::string bookId = importImages("stopped", pagesOf(2));

  // The first upload, on the client's own worker.
  ASSERT_TRUE(submit(bookId));
  ASSERT_TRUE(eventually([&] { return uploads().size() == 1; }));
  client->Stop();
  EXPECT_TRUE(eventually([&] { return !client->StatusRefresh().uploading; }));
  EXPECT_EQ(savedState()["pending"]["user"], account);

  // A retry, on the caller's thread.
  client.reset();
  open();
  auto retry = std::async(std::launch::async, [&] { return client->Retry(); });
  ASSERT_TRUE(eventually([&] { return uploads().size() == 2; }));
  client->Stop();
  auto retried = retry.get();
  ASSERT_FALSE(retried);
  EXPECT_EQ(retried.error().message, kStopping);
  EXPECT_EQ(savedState()["pending"]["user"], account);

  client.reset();
  open();
  auto confirmed = client->Retry();
  ASSERT_TRUE(confirmed) << confirmed.error().message;
  ASSERT_EQ(confirmed->tasks.size(), 1u);
  EXPECT_EQ(uploads()[2], uploads()[0]);
}

// Following tasks

TEST_F(TasksTest, OnlyTasksSubmittedHereForWorksStillHereCanBeDownloaded) {
  std::string kept = importImages("kept", pagesOf(1));
  std::string removed = importImages("removed", pagesOf(1));
  ASSERT_TRUE(submit(kept));
  TranslationState state = settled();
  ASSERT_TRUE(submit(removed));
  state = settled();
  ASSERT_EQ(state.tasks.size(), 2u);
  long long elsewhere = taskFromAnotherDevice(kept);
  ASSERT_TRUE(books->Remove(removed));

  state = client->StatusRefresh();
  ASSERT_EQ(state.tasks.size(), 3u);
  // The service's newest first, as it lists them.
  EXPECT_EQ(state.tasks[0].id, elsewhere);
  EXPECT_FALSE(state.tasks[0].canDownload);
  EXPECT_FALSE(state.tasks[1].canDownload);
  EXPECT_EQ(state.tasks[1].bookId, removed);
  EXPECT_TRUE(state.tasks[2].canDownload);

  auto notBound = client->Download(elsewhere);
  ASSERT_FALSE(notBound);
  EXPECT_EQ(notBound.error().message, kTaskNotBound);
  auto gone = client->Download(state.tasks[1].id);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message, library::kBookNotFound);
}

TEST_F(TasksTest, StatusKeepsToWhatIsKnownLocallyWhenTheServiceCannotTell) {
  std::string bookId = importImages("unlucky", pagesOf(2));
  fs::remove(dir / "in/unlucky/p0001.png");
  fs::create_directory(dir / "in/unlucky/p0001.png");
  service.stop();

  TranslationState state = client->StatusRefresh();
  ASSERT_TRUE(state.account);
  EXPECT_EQ(state.account->id, account);
  EXPECT_THAT(state.tasks, IsEmpty());
  EXPECT_EQ(state.error, kCannotConnect);
  EXPECT_EQ(state.endpoint, service.url());

  // The last upload failure says more than the connection.
  auto submitted = submit(bookId);
  ASSERT_TRUE(submitted);
  EXPECT_EQ(submitted->error, kCannotConnect);
  state = settled();
  EXPECT_EQ(state.error, "not a regular file: " + (dir / "in/unlucky/p0001.png"));
  EXPECT_FALSE(state.pending);

  // Signed out, nothing is asked.
  client.reset();
  writeText(stateFile, R"({"hello_sent": true})");
  open();
  EXPECT_EQ(json::encode(client->StatusRefresh()),
            R"({"endpoint":")" + service.url() +
                R"(","account":null,"tasks":[],"pending":false,"mode":"live"})");
}

TEST_F(TasksTest, AFailedRefreshKeepsTheSessionAndOnlyARefusalEndsIt) {
  ASSERT_TRUE(submit(importImages("followed", pagesOf(2))));
  TranslationState known = settled();
  ASSERT_EQ(known.tasks.size(), 1u);

  struct Case {
    const char* name;
    Fault fault;
    std::string error;
  };
  const Case cases[] = {
      {"the task list fails once",
       {.kind = Kind::Status, .pathPrefix = "/tasks", .method = "GET", .status = 503, .times = 1},
       "服务错误 503"},
      {"the account cannot be reached",
       {.kind = Kind::Drop, .pathPrefix = "/me", .method = "GET", .times = 1},
       std::string(kCannotConnect)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service.addFault(c.fault);
    TranslationState state = client->StatusRefresh();
    EXPECT_EQ(state.error, c.error);
    ASSERT_TRUE(state.account);
    EXPECT_EQ(state.account->id, account);
    EXPECT_EQ(state.account->email, "reader@example.com");
    // The tasks last learnt stay too, rather than an empty list that looks like none.
    ASSERT_EQ(state.tasks.size(), 1u);
    EXPECT_EQ(state.tasks[0].id, known.tasks[0].id);
    EXPECT_TRUE(state.tasks[0].canDownload);
    EXPECT_EQ(client->StatusRefresh().error, "");
  }

  // After a restart only the session's account id is known.
  client.reset();
  open();
  service.addFault(
      {.kind = Kind::Status, .pathPrefix = "/", .method = "GET", .status = 503, .times = 2});
  TranslationState restarted = client->StatusRefresh();
  ASSERT_TRUE(restarted.account);
  EXPECT_EQ(json::encode(*restarted.account),
            R"({"id":")" + account + R"(","email":"","balance":0})");
  EXPECT_THAT(restarted.tasks, IsEmpty());
  EXPECT_EQ(restarted.error, "服务错误 503");

  // The service refusing the session signs out: here it was ended from another device.
  httplib::Client other("127.0.0.1", service.port());
  auto ended =
      other.Post("/v1/auth/logout", {{"Authorization", "Bearer " + service.tokenOf(account)}}, "{}",
                 "application/json");
  ASSERT_TRUE(ended && ended->status == 200);
  TranslationState refused = client->StatusRefresh();
  EXPECT_EQ(refused.account, std::nullopt);
  EXPECT_THAT(refused.tasks, IsEmpty());
  EXPECT_EQ(refused.error, "登录已失效，请重新登录。");
}

TEST_F(TasksTest, AnUploadFailureIsNotShownToTheNextAccount) {
  struct Case {
    const char* name;
    bool signOutFirst;
  };
  const Case cases[] = {{"signing out first", true}, {"signing in over the session", false}};
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string suffix = std::to_string(++round);
    signIn("broke" + suffix + "@example.com", 0);
    ASSERT_TRUE(submit(importImages("unpaid " + suffix, pagesOf(1))));
    EXPECT_EQ(settled().error, "积分不足，请先充值。");

    if (c.signOutFirst) {
      ASSERT_TRUE(client->Logout());
      EXPECT_EQ(client->StatusRefresh().error, "");
    }
    std::string next = signIn("paid" + suffix + "@example.com", 500);
    TranslationState state = client->StatusRefresh();
    ASSERT_TRUE(state.account);
    EXPECT_EQ(state.account->id, next);
    EXPECT_EQ(state.error, "");
  }
  // The same account signing in again still sees its own failure.
  signIn("broke3@example.com", 0);
  ASSERT_TRUE(submit(importImages("unpaid 3", pagesOf(1))));
  EXPECT_EQ(settled().error, "积分不足，请先充值。");
  ASSERT_TRUE(client->Login("login", "broke3@example.com", std::string(kPassword), false));
  EXPECT_EQ(client->StatusRefresh().error, "积分不足，请先充值。");
}

TEST_F(TasksTest, APausedTaskContinuesOnceThereArePointsAgain) {
  client.reset();
  writeText(stateFile, R"({"hello_sent": true})");
  open();
  account = signIn("poor@example.com", 10);
  for (std::int64_t invalid : {0, -3}) {
    auto refused = client->ContinueTask(invalid);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, kInvalidTaskId);
  }
  ASSERT_TRUE(submit(importImages("three pages", pagesOf(3))));
  TranslationState state = settled();
  ASSERT_TRUE(eventually([&] {
    state = client->StatusRefresh();
    return state.tasks.size() == 1 && state.tasks[0].pauseReason;
  }));
  std::int64_t id = state.tasks[0].id;
  EXPECT_EQ(state.tasks[0].pauseReason, "INSUFFICIENT_POINTS");
  EXPECT_EQ(state.tasks[0].completedPages, 1);

  // The service's own refusal comes back as it is.
  auto broke = client->ContinueTask(id);
  ASSERT_FALSE(broke);
  EXPECT_EQ(broke.error().status, 402);

  auto order = client->CreateTierOrder(
      {.id = 1, .amount = "6.00", .points = 600, .bonusPoints = 0, .currency = "CNY"}, "wechat",
      "zh-CN");
  ASSERT_TRUE(order) << order.error().message;
  service.setOrderState(order->id, "paid");
  auto continued = client->ContinueTask(id);
  ASSERT_TRUE(continued) << continued.error().message;
  ASSERT_EQ(continued->tasks.size(), 1u);
  EXPECT_EQ(continued->tasks[0].pauseReason, std::nullopt);

  ASSERT_TRUE(client->Logout());
  auto signedOut = client->ContinueTask(id);
  ASSERT_FALSE(signedOut);
  EXPECT_EQ(signedOut.error().message, kSignInFirst);
}

// Downloading

class DownloadTest : public TasksTest {
 protected:
  void SetUp() override {
    TasksTest::SetUp();
    bookId = importImages("two pages", pagesOf(2));
    ASSERT_TRUE(submit(bookId));
    TranslationState state = settled();
    ASSERT_EQ(state.tasks.size(), 1u);
    taskId = state.tasks[0].id;
  }

  // The work's folder in the library.
  std::vector<std::string> translationFiles() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(data + "/bookshelf")) {
      if (entry.path().filename().string().starts_with("translation-")) {
        found.push_back(entry.path().filename().string());
      }
    }
    return found;
  }

  std::string bookId;
  std::int64_t taskId = 0;
};

Json resultPage(int number, const std::string& text) {
  return {{"number", number},
          {"entries",
           {{{"original", "原文"},
             {"translated", text},
             {"regions", {{{"x", 0.1}, {"y", 0.1}, {"width", 0.5}, {"height", 0.2}}}}}}}};
}

TEST_F(DownloadTest, AResultThatDoesNotFitTheWorkStoresNothing) {
  struct Case {
    const char* name;
    Json answer;
    std::string error;
  };
  Json twoPages = {resultPage(1, "一"), resultPage(2, "二")};
  const Case cases[] = {
      {"another work's result",
       {{"book_id", "another-work"}, {"mode", "live"}, {"pages", twoPages}},
       std::string(kResultMismatch)},
      {"a result without a mode",
       {{"book_id", bookId}, {"pages", twoPages}},
       std::string(kResultMismatch)},
      {"no pages yet",
       {{"book_id", bookId}, {"mode", "live"}, {"pages", Json::array()}},
       std::string(kNoTranslatedPages)},
      {"fewer pages than the work",
       {{"book_id", bookId}, {"mode", "live"}, {"pages", {resultPage(1, "一")}}},
       std::string(library::kTranslationMismatch)},
      {"pages out of order",
       {{"book_id", bookId},
        {"mode", "live"},
        {"pages", {resultPage(2, "二"), resultPage(1, "一")}}},
       std::string(library::kTranslationMismatch)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service.clearFaults();
    service.addFault({.kind = Kind::Status,
                      .pathPrefix = "/tasks/" + std::to_string(taskId) + "/result",
                      .status = 200,
                      .body = c.answer.dump()});
    auto downloaded = client->Download(taskId);
    ASSERT_FALSE(downloaded);
    EXPECT_EQ(downloaded.error().message, c.error);
    EXPECT_THAT(books->Detail(bookId)->translationPages, IsEmpty());
    EXPECT_THAT(translationFiles(), IsEmpty());
  }
  for (std::int64_t invalid : {0, -1}) {
    auto refused = client->Download(invalid);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, kInvalidTaskId);
  }
  auto unknown = client->Download(taskId + 100);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, kTaskNotBound);
}

TEST_F(DownloadTest, AFinishedTaskIsStoredWithTheWork) {
  ASSERT_TRUE(eventually([&] {
    TranslationState state = client->StatusRefresh();
    return state.tasks.size() == 1 && state.tasks[0].status == "succeeded";
  }));
  auto downloaded = client->Download(taskId);
  ASSERT_TRUE(downloaded) << downloaded.error().message;
  EXPECT_EQ(downloaded->book.id, bookId);
  EXPECT_EQ(downloaded->state.tasks.size(), 1u);
  Ordered written = Ordered::parse(json::encode(*downloaded));
  EXPECT_THAT(keysOf(written), ElementsAre("state", "book"));

  auto detail = books->Detail(bookId);
  ASSERT_TRUE(detail);
  ASSERT_EQ(detail->translationPages.size(), 2u);
  ASSERT_TRUE(detail->pages);
  ASSERT_EQ((*detail->pages)[1].entries.size(), 2u);
  EXPECT_EQ((*detail->pages)[1].entries[0].translated, "第 2 页第 1 段译文");
  EXPECT_EQ(translationFiles().size(), 1u);

  // Signed in as someone else, the task is not this account's to download.
  client->Logout();
  signIn("other@example.com", 100);
  auto other = client->Download(taskId);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message, kTaskNotBound);
}

// The pending file

TEST(PendingUploadTest, IsReadBackAsThePayloadAndSentAsThisProgramEncodesIt) {
  TempDir dir;
  std::string path = dir / "translation-pending.json";
  pendingUploadPayload payload{.requestId = "5b8c7a0e-2f4d-4e61-9a3b-7c1d0e9f8a24",
                               .bookId = "book-1",
                               .title = "标题 \"quoted\"\n\x01 and \xff",
                               .sourceLanguage = "ja",
                               .targetLanguage = "zh-Hant"};
  std::vector<std::string> files;
  for (int i = 0; i < 3; ++i) {
    std::string content(1'000'000 + i, char('a' + i));
    content[17] = '\0';
    files.push_back(dir / ("page " + std::to_string(i) + ".png"));
    writeText(files.back(), content);
    payload.files.push_back({fs::path(files.back()).filename().string(), encodeBase64(content)});
  }
  std::string canonical = json::encode(payload);

  auto body = [](PendingUpload& upload) {
    HttpBodySource source = upload.body();
    std::string out(source.size, '\0');
    std::size_t at = 0;
    while (at < out.size()) {
      auto got = source.read(out.data() + at, 4096);
      if (!got || *got == 0) break;
      at += *got;
    }
    out.resize(at);
    return out;
  };

  pendingUploadPayload header = payload;
  header.files.clear();
  ASSERT_TRUE(writePendingUpload(path, header, files));
  EXPECT_EQ(readText(path), canonical);
  EXPECT_EQ(testing::permissionBits(path), 0600u);

  struct Case {
    const char* name;
    std::string stored;
    std::optional<std::string> error;
  };
  // Files not written by this program are read whole and encoded again; broken ones give the
  // parser's or the decoder's error, and a trailing comma is never passed on as it stands.
  const Case cases[] = {
      {"as written", canonical, std::nullopt},
      {"indented", Ordered::parse(canonical).dump(2), std::nullopt},
      {"keys in another order", Json::parse(canonical).dump(), std::nullopt},
      {"a trailing comma among the pages", canonical.substr(0, canonical.size() - 2) + ",]}",
       "parse error"},
      {"cut short", canonical.substr(0, canonical.size() / 2), "parse error"},
      {"a page that is no object", R"({"request_id":"x","files":[7]})",
       "files[0]: expected an object, found an integer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeText(path, c.stored);
    auto upload = PendingUpload::open(path);
    if (c.error) {
      ASSERT_FALSE(upload);
      EXPECT_THAT(upload.error().message, HasSubstr(*c.error));
      continue;
    }
    ASSERT_TRUE(upload) << upload.error().message;
    EXPECT_EQ(upload->bookId(), "book-1");
    EXPECT_EQ(body(*upload), canonical);
  }

  // Sent from the file opened at the start, even when a new upload replaces it meanwhile.
  writeText(path, canonical);
  auto upload = PendingUpload::open(path);
  ASSERT_TRUE(upload);
  header.bookId = "book-2";
  ASSERT_TRUE(writePendingUpload(path, header, {files[0]}));
  EXPECT_EQ(body(*upload), canonical);

  // Cut short in place while being sent, it fails the request instead of sending less.
  writeText(path, canonical);
  upload = PendingUpload::open(path);
  ASSERT_TRUE(upload);
  fs::resize_file(path, canonical.size() / 2);
  EXPECT_EQ(body(*upload).size(), canonical.size() / 2);
  ASSERT_TRUE(upload->readFailure());
  EXPECT_EQ(upload->readFailure()->message, "read " + path + ": unexpected end of file");
}

TEST(PendingUploadTest, AKillAtAnyMomentLeavesTheOldFileOrTheNewOne) {
  TempDir dir;
  std::string path = dir / "translation-pending.json";
  std::vector<std::string> files;
  for (int i = 0; i < 4; ++i) {
    files.push_back(dir / ("p" + std::to_string(i) + ".png"));
    writeText(files.back(), std::string(500'000, char('0' + i)));
  }
  auto header = [](long round) {
    return pendingUploadPayload{.requestId = "round-" + std::to_string(round % 2),
                                .bookId = "book",
                                .title = "title",
                                .sourceLanguage = "en",
                                .targetLanguage = "ja"};
  };
  std::string expected[2];
  for (long round : {0L, 1L}) {
    ASSERT_TRUE(writePendingUpload(path, header(round), files));
    expected[round] = readText(path);
  }
  testing::killRepeatedly(
      20, [&](long i) { (void)writePendingUpload(path, header(i), files); },
      [&] {
        std::string stored = readText(path);
        EXPECT_TRUE(stored == expected[0] || stored == expected[1]) << stored.size();
      });
}

}  // namespace
}  // namespace vellora::translation
