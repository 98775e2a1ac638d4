// Messages, support questions and the update check of the translation-service client, over real
// HTTP against the stand-in service on 127.0.0.1.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "standin_service.h"
#include "test_support.h"
#include "translation/client.h"
#include "translation_testing.h"

namespace vellora::translation {
namespace {

using testing::eventually;
using testing::roundTrip;
using testing::ScopedServiceUrl;

using namespace std::chrono_literals;
using standin::Fault;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::TempDir;
using testing::writeText;
using Json = nlohmann::json;
using Kind = Fault::Kind;

constexpr std::string_view kPassword = "correct-horse-1";
// Nothing listens there: connections are refused at once.
constexpr std::string_view kNowhere = "http://127.0.0.1:9";
constexpr std::string_view kSignedOutInbox =
    R"({"account_id":null,"messages":[],"unread_count":0,"next_cursor":null})";

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// A client on a data folder of its own, pointed at a freshly started stand-in; links it opens
// are recorded instead of reaching a browser.
class MessagesTest : public testing::ServiceTest {
 protected:
  std::vector<std::string> opened;
  Status openAnswer;

  void SetUp() override {
    ServiceTest::SetUp();
    if (HasFatalFailure()) return;
    // The first-contact notice counts as sent, so that it stays out of the request log.
    writeState(Json::object());
  }

  void writeState(Json state) {
    state["hello_sent"] = true;
    writeText(data + "/translation-client.json", state.dump());
  }

  // A fresh client, with nothing cached.
  void open(std::chrono::milliseconds updateTimeout = 5s) {
    client.reset();
    client = Client::New(data, *books, *keys,
                         [this](const std::string& url) -> Status {
                           if (openAnswer) opened.push_back(url);
                           return openAnswer;
                         },
                         "",
                         {.defaultEndpoint = std::string(kNowhere),
                          .requestTimeout = 5s,
                          .updateTimeout = updateTimeout});
    auto started = client->Initialize();
    ASSERT_TRUE(started) << started.error().message;
  }

  std::string signIn(const std::string& email = "reader@example.com") {
    if (!client) open();
    std::string id = service.addAccount(email, std::string(kPassword), 500);
    auto account = client->Login("login", email, std::string(kPassword), false);
    EXPECT_TRUE(account) << account.error().message;
    return id;
  }

  std::vector<std::string> paths(const std::string& method) const {
    std::vector<std::string> found;
    for (const standin::Request& request : service.requests()) {
      if (request.method == method) found.push_back(request.path);
    }
    return found;
  }
};

// Messages and support: before any request

TEST_F(MessagesTest, SignedOutInboxIsEmptyAndTheOtherCallsAskToSignIn) {
  open();
  auto inbox = client->Inbox(0);
  ASSERT_TRUE(inbox) << inbox.error().message;
  EXPECT_EQ(json::encode(*inbox), kSignedOutInbox);
  EXPECT_EQ(client->Inbox(-1).error().message, kInvalidMessageCursor);
  EXPECT_EQ(client->ReadMessage(7).error().message, kSignInFirst);
  // Signed out comes before the argument's own check.
  EXPECT_EQ(client->ReadMessage("ALL").error().message, kSignInFirst);
  EXPECT_EQ(client->SupportTickets().error().message, kSignInFirst);
  EXPECT_EQ(client->SupportAsk({.requestId = "req-00001", .body = "?"}).error().message,
            kSignInFirst);
  // The question's own check comes first.
  EXPECT_EQ(client->SupportAsk({.requestId = "short", .body = "?"}).error().message,
            kInvalidQuestion);
  EXPECT_THAT(service.requests(), IsEmpty());
}

TEST_F(MessagesTest, UnreadableTokenIsReportedWithoutAskingTheService) {
  writeState({{"session", {{"user", "u1"}, {"secret", "bm90IGEgdmF1bHQgYmxvYg=="}}}});
  open();
  EXPECT_EQ(client->Inbox(0).error().message, kUnreadableToken);
  EXPECT_EQ(client->ReadMessage("all").error().message, kUnreadableToken);
  EXPECT_EQ(client->SupportTickets().error().message, kUnreadableToken);
  EXPECT_EQ(client->SupportAsk({.requestId = "req-00001", .body = "?"}).error().message,
            kUnreadableToken);
  EXPECT_THAT(service.requests(), IsEmpty());
}

// Messages

TEST_F(MessagesTest, InboxPagesBelongToTheSignedInAccount) {
  std::string id = signIn();
  for (int i = 1; i <= 25; ++i) {
    service.addMessage(id, {{"title", "t" + std::to_string(i)}, {"read", i <= 3}});
  }
  auto first = client->Inbox(0);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->accountId, id);
  ASSERT_EQ(first->messages.size(), 20u);
  EXPECT_EQ(first->messages.front().title, "t25");
  EXPECT_EQ(first->unreadCount, 22);
  ASSERT_TRUE(first->nextCursor);
  auto second = client->Inbox(*first->nextCursor);
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(second->messages.size(), 5u);
  EXPECT_EQ(second->messages.back().title, "t1");
  EXPECT_TRUE(second->messages.back().read);
  EXPECT_FALSE(second->nextCursor);
  ASSERT_TRUE(client->Inbox(42));
  EXPECT_THAT(paths("GET"),
              ElementsAre("/messages", "/messages?before=" + std::to_string(*first->nextCursor),
                          "/messages?before=42"));

  // The account id is the client's own; a page without messages is an empty list.
  service.addFault({.kind = Kind::Status,
                    .pathPrefix = "/messages",
                    .status = 200,
                    .body = R"({"account_id":"someone-else","unread_count":3})",
                    .times = 1});
  auto bare = client->Inbox(0);
  ASSERT_TRUE(bare) << bare.error().message;
  EXPECT_EQ(json::encode(*bare),
            R"({"account_id":")" + id + R"(","messages":[],"unread_count":3,"next_cursor":null})");

  service.addFault({.kind = Kind::Status, .pathPrefix = "/messages", .status = 503, .times = 1});
  auto refused = client->Inbox(0);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, 503);
}

TEST_F(MessagesTest, InboxForASessionThatEndedMeanwhileIsTheSignedOutOne) {
  std::string id = signIn();
  service.addMessage(id, {{"title", "private"}});
  service.addFault({.kind = Kind::Delay, .pathPrefix = "/messages", .delay = 500ms});
  auto inbox = std::async(std::launch::async, [&] { return client->Inbox(0); });
  ASSERT_TRUE(eventually([&] { return service.count("GET", "/messages") == 1; }));
  ASSERT_TRUE(client->Logout());
  auto answer = inbox.get();
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(json::encode(*answer), kSignedOutInbox);
}

TEST_F(MessagesTest, ReadMarksTakeAPositiveWholeNumberOrAll) {
  std::string id = signIn();
  for (int i = 0; i < 3; ++i) service.addMessage(id, {{"title", "m"}});
  auto inbox = client->Inbox(0);
  ASSERT_TRUE(inbox && inbox->messages.size() == 3u);
  std::int64_t newest = inbox->messages[0].id;
  std::int64_t middle = inbox->messages[1].id;

  struct Case {
    const char* name;
    Json which;
    std::string path;
    std::int64_t unreadAfter;
  };
  const Case marks[] = {
      {"an integer", newest, "/messages/" + std::to_string(newest) + "/read", 2},
      {"a number written with .0", static_cast<double>(middle),
       "/messages/" + std::to_string(middle) + "/read", 1},
      {"all", "all", "/messages/read-all", 0},
  };
  for (const Case& c : marks) {
    SCOPED_TRACE(c.name);
    std::size_t before = service.requests().size();
    auto after = client->ReadMessage(c.which);
    ASSERT_TRUE(after) << after.error().message;
    EXPECT_EQ(after->unreadCount, c.unreadAfter);
    EXPECT_EQ(after->accountId, id);
    // The mark, then the first page afresh.
    auto requests = service.requests();
    ASSERT_EQ(requests.size(), before + 2);
    EXPECT_EQ(requests[before].method, "POST");
    EXPECT_EQ(requests[before].path, c.path);
    EXPECT_EQ(requests[before].body, "{}");
    EXPECT_EQ(requests[before + 1].path, "/messages");
  }

  struct Refused {
    const char* name;
    Json which;
  };
  const Refused refused[] = {
      {"fraction", 7.5},
      {"zero", 0},
      {"zero written as a number with a point", 0.0},
      {"negative", -1},
      {"negative with a point", -3.0},
      {"number as text", "7"},
      {"all in capitals", "ALL"},
      {"all with blanks", " all"},
      {"null", nullptr},
      {"boolean", true},
      {"list", Json::array({7})},
      {"object", Json::object()},
      {"beyond 64 bits", Json::parse("18446744073709551615")},
      {"whole but far beyond 64 bits", 1e20},
  };
  std::size_t before = service.requests().size();
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(client->ReadMessage(c.which).error().message, kInvalidMessageId);
  }
  EXPECT_EQ(service.requests().size(), before);

  // The service's refusal of an unknown message is the call's.
  auto unknown = client->ReadMessage(newest + 1000);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().status, 404);
}

// Support

TEST_F(MessagesTest, SupportQuestionsAreCheckedThenSentTrimmed) {
  signIn();
  RechargeTier tier{.id = 1, .amount = "6.00", .points = 600, .currency = "CNY"};
  auto order = client->CreateTierOrder(tier, "wechat", "zh-CN");
  ASSERT_TRUE(order) << order.error().message;

  struct Case {
    const char* name;
    SupportInput input;
    // Empty when refused.
    std::string sentBody;
  };
  const std::string longest = repeat("字", 3000);  // 9000 bytes
  const std::string emoji = repeat("😀", 3000);     // 12000 bytes, 6000 UTF-16 units
  const Case cases[] = {
      {"3000 Chinese characters", {.requestId = "req-00001", .body = longest}, longest},
      {"3000 characters outside the BMP", {.requestId = "req-00002", .body = emoji}, emoji},
      {"blanks around are trimmed first",
       {.requestId = "req-00003", .body = " \t\u3000" + longest + "\n "},
       longest},
      {"shortest request id, of every kind of character",
       {.requestId = "aZ0_-aZ0", .body = "一"},
       "一"},
      {"longest request id", {.requestId = std::string(80, 'r'), .body = "?"}, "?"},
      {"with an order", {.requestId = "req-00004", .orderId = order->id, .body = "?"}, "?"},
      {"3001 characters", {.requestId = "req-00005", .body = longest + "字"}, ""},
      {"blanks only", {.requestId = "req-00006", .body = " \t\n\u3000"}, ""},
      {"empty", {.requestId = "req-00007", .body = ""}, ""},
      {"request id too short", {.requestId = "req-001", .body = "?"}, ""},
      {"request id too long", {.requestId = std::string(81, 'r'), .body = "?"}, ""},
      {"request id with a point", {.requestId = "req.00001", .body = "?"}, ""},
      {"request id with a line break", {.requestId = "req-00001\n", .body = "?"}, ""},
      {"order id in capitals",
       {.requestId = "req-00008", .orderId = "0123456789ABCDEF0123456789ABCDEF", .body = "?"},
       ""},
      {"order id too short",
       {.requestId = "req-00009", .orderId = std::string(31, 'a'), .body = "?"},
       ""},
      {"order id not hexadecimal",
       {.requestId = "req-00010", .orderId = std::string(31, 'a') + "g", .body = "?"},
       ""},
  };
  std::vector<std::string> asked;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t before = service.count("POST", "/support");
    auto ticket = client->SupportAsk(c.input);
    if (c.sentBody.empty()) {
      EXPECT_EQ(ticket.error().message, kInvalidQuestion);
      EXPECT_EQ(service.count("POST", "/support"), before);
      continue;
    }
    ASSERT_TRUE(ticket) << ticket.error().message;
    asked.push_back(ticket->id);
    EXPECT_EQ(ticket->body, c.sentBody);
    Json sent = Json::parse(service.requests().back().body);
    Json expected = {{"request_id", c.input.requestId}, {"body", c.sentBody}};
    if (!c.input.orderId.empty()) expected["order_id"] = c.input.orderId;
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(ticket->orderId,
              c.input.orderId.empty() ? std::nullopt : std::optional(c.input.orderId));
  }

  // Listed newest first, with the reply once there is one.
  service.replySupport(asked.front(), "已处理");
  auto tickets = client->SupportTickets();
  ASSERT_TRUE(tickets) << tickets.error().message;
  ASSERT_EQ(tickets->size(), asked.size());
  EXPECT_EQ(tickets->back().id, asked.front());
  EXPECT_EQ(tickets->back().status, "replied");
  EXPECT_EQ(tickets->back().reply, "已处理");
  EXPECT_TRUE(tickets->back().repliedAt);
  EXPECT_FALSE(tickets->front().repliedAt);
}

TEST_F(MessagesTest, SupportAnswersWithoutTheirRecords) {
  signIn();
  service.addFault(
      {.kind = Kind::Status, .pathPrefix = "/support", .status = 200, .body = "{}", .times = 1});
  auto tickets = client->SupportTickets();
  ASSERT_TRUE(tickets) << tickets.error().message;
  EXPECT_THAT(*tickets, IsEmpty());

  // An accepted question without its ticket is not shown as sent: asking again with the same
  // request id is safe, the service recognises it.
  const SupportInput question{.requestId = "req-00001", .body = "书打不开"};
  for (std::string body : {"{}", R"({"ticket":{"body":"书打不开"}})"}) {
    SCOPED_TRACE(body);
    service.addFault({.kind = Kind::Status,
                      .pathPrefix = "/support",
                      .method = "POST",
                      .status = 200,
                      .body = body,
                      .times = 1});
    EXPECT_EQ(client->SupportAsk(question).error().message, kIncompatibleService);
  }
  auto first = client->SupportAsk(question);
  auto again = client->SupportAsk(question);
  ASSERT_TRUE(first && again);
  EXPECT_EQ(first->id, again->id);
}

// Update check

TEST(UpdateVersionTest, VersionsCompareAsThreeNumbers) {
  struct Case {
    std::string current;
    std::string latest;
    bool newer;
  };
  const Case cases[] = {
      {"1.0.0", "1.0.0", false},
      {"1.0.0", "1.0.10", true},
      {"1.0.9", "1.0.10", true},
      {"1.9.9", "1.10.0", true},
      {"1.0.0", "2.0.0", true},
      {"1.0.0", "0.9.9", false},
      {"1.2.0", "1.1.99", false},
      {"1.0.0", " 1.0.1\n", true},
      {"1.0.0", "01.00.001", true},
      {"1.0.0", "001.0.0", false},
      {"1.0.0", "9223372036854775807.0.0", true},
      // Not plain versions: never newer.
      {"1.0.0", "v1.2.0", false},
      {"1.0.0", "1.2", false},
      {"1.0.0", "1.2.0.1", false},
      {"1.0.0", "1.2.0-beta", false},
      {"1.0.0", "1.2.0+build", false},
      {"1.0.0", "1..2", false},
      {"1.0.0", "1.2.x", false},
      {"1.0.0", "-1.2.0", false},
      {"1.0.0", "", false},
      {"1.0.0", "１.２.３", false},
      {"1.0.0", "9223372036854775808.0.0", false},
      {"garbage", "2.0.0", false},
      {"", "2.0.0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current + " -> " + c.latest);
    EXPECT_EQ(IsNewerVersion(c.current, c.latest), c.newer);
  }
  EXPECT_EQ(parseSemver(" 12.3.45 "), (std::array<std::int64_t, 3>{12, 3, 45}));
  EXPECT_EQ(parseSemver("1.2.3\n4.5.6"), std::nullopt);
}

TEST(UpdateVersionTest, DownloadLinksMustBeHttpsToANamedHost) {
  struct Case {
    std::string link;
    std::string accepted;  // the link written out again; empty when refused
  };
  const Case cases[] = {
      {"https://vellora.app/download", "https://vellora.app/download"},
      {" \thttps://vellora.app/download\n", "https://vellora.app/download"},
      {"https://vellora.app", "https://vellora.app"},
      {"https://dl.vellora.app:8443/v/1.2.0?os=linux&arch=x64#notes",
       "https://dl.vellora.app:8443/v/1.2.0?os=linux&arch=x64#notes"},
      {"https://[2001:db8::1]:443/d", "https://[2001:db8::1]:443/d"},
      {"https://vellora.app/a%20b", "https://vellora.app/a%20b"},
      {"https://vellora.app/下载 v1.zip?q=a b",
       "https://vellora.app/%E4%B8%8B%E8%BD%BD%20v1.zip?q=a%20b"},
      {"https://vellora.app/d\"<x>", "https://vellora.app/d%22%3Cx%3E"},
      {"https://vellora.app/d#a#b", "https://vellora.app/d#a%23b"},
      {"http://vellora.app/download", ""},
      {"HTTPS://vellora.app/download", ""},
      {"ftp://vellora.app/download", ""},
      {"javascript:alert(1)", ""},
      {"file:///etc/passwd", ""},
      {"https:vellora.app/download", ""},
      {"https:/vellora.app/download", ""},
      {"https://", ""},
      {"https:///download", ""},
      {"https://:443/download", ""},
      {"https://?x=1", ""},
      {"https://me@vellora.app/download", ""},
      {"https://me:secret@vellora.app/download", ""},
      {"https://@vellora.app/download", ""},
      {"https://vellora.app@evil.example/download", ""},
      {"https://vellora.app\\@evil.example/", ""},
      {"https://evil.example\\.vellora.app/", ""},
      {"https://vellöra.app/download", ""},
      {"https://vellora.app%2eevil.example/", ""},
      {"https://vellora.app:http/download", ""},
      {"https://vellora.app:99999/download", ""},
      {"https://[2001:db8::1/d", ""},
      {"https://vellora.app/d\r\nX: 1", ""},
      {"https://vellora.app/%zz", ""},
      {"https://vellora.app/d%2", ""},
      {"", ""},
      {"   ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    EXPECT_EQ(ValidDownloadURL(c.link), c.accepted);
    // What is accepted stays as it is when checked again before opening.
    if (!c.accepted.empty()) {
      EXPECT_EQ(ValidDownloadURL(c.accepted), c.accepted);
    }
  }
}

TEST_F(MessagesTest, UpdateCheckReportsWhatTheServiceOffers) {
  struct Case {
    const char* name;
    Json version;
    std::string info;
    std::optional<std::string> opens;  // nothing: the download fails as invalid
  };
  const std::string link = "https://vellora.app/download";
  const Case cases[] = {
      {"the same version: no update, though the link still opens",
       {{"latest_version", "1.0.0"}, {"download_url", link}},
       R"({"current_version":"1.0.0","latest_version":"1.0.0","download_url":")" + link +
           R"(","update_available":false})",
       link},
      {"a later version, numbers compared as numbers",
       {{"latest_version", " 1.0.10 "}, {"download_url", " " + link + " "}},
       R"({"current_version":"1.0.0","latest_version":"1.0.10","download_url":")" + link +
           R"(","update_available":true})",
       link},
      {"an earlier version",
       {{"latest_version", "0.9.9"}, {"download_url", link}},
       R"({"current_version":"1.0.0","latest_version":"0.9.9","download_url":")" + link +
           R"(","update_available":false})",
       link},
      {"a version with a prefix is reported but announces nothing",
       {{"latest_version", " v1.2.0\t"}, {"download_url", link}},
       R"({"current_version":"1.0.0","latest_version":"v1.2.0","download_url":")" + link +
           R"(","update_available":false})",
       link},
      {"two parts only",
       {{"latest_version", "1.2"}, {"download_url", link}},
       R"({"current_version":"1.0.0","latest_version":"1.2","download_url":")" + link +
           R"(","update_available":false})",
       link},
      {"plain http link",
       {{"latest_version", "2.0.0"}, {"download_url", "http://vellora.app/download"}},
       R"({"current_version":"1.0.0","latest_version":"2.0.0","download_url":null,)"
       R"("update_available":false})",
       std::nullopt},
      {"link with user information",
       {{"latest_version", "2.0.0"}, {"download_url", "https://me@vellora.app/download"}},
       R"({"current_version":"1.0.0","latest_version":"2.0.0","download_url":null,)"
       R"("update_available":false})",
       std::nullopt},
      {"link without a host",
       {{"latest_version", "2.0.0"}, {"download_url", "https:///download"}},
       R"({"current_version":"1.0.0","latest_version":"2.0.0","download_url":null,)"
       R"("update_available":false})",
       std::nullopt},
      {"nothing offered", Json::object(),
       R"({"current_version":"1.0.0","latest_version":null,"download_url":null,)"
       R"("update_available":false})",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service.setVersion(c.version);
    opened.clear();
    open();
    EXPECT_EQ(json::encode(client->CheckUpdate()), c.info);
    auto download = client->OpenUpdateDownload();
    if (c.opens) {
      ASSERT_TRUE(download) << download.error().message;
      EXPECT_THAT(opened, ElementsAre(*c.opens));
    } else {
      EXPECT_EQ(download.error().message, kInvalidDownloadLink);
      EXPECT_THAT(opened, IsEmpty());
    }
  }
  // One question per fresh client: the download used the kept answer.
  EXPECT_EQ(service.count("GET", "/version"), std::size(cases));

  openAnswer = fail("no browser");
  service.setVersion({{"latest_version", "2.0.0"}, {"download_url", link}});
  open();
  EXPECT_EQ(client->OpenUpdateDownload().error().message, "no browser");
}

TEST_F(MessagesTest, OnlyAnAnsweredUpdateCheckIsKept) {
  signIn();
  const std::string unknown =
      R"({"current_version":"1.0.0","latest_version":null,"download_url":null,)"
      R"("update_available":false})";
  struct Failure {
    const char* name;
    Fault fault;
  };
  const Failure failures[] = {
      {"refused", {.kind = Kind::Status, .status = 503}},
      {"dropped", {.kind = Kind::Drop}},
      {"answer of the wrong shape",
       {.kind = Kind::Status, .status = 200, .body = R"({"latest_version":2})"}},
      {"another protocol", {.kind = Kind::Mode, .mode = "test"}},
  };
  for (const Failure& c : failures) {
    SCOPED_TRACE(c.name);
    Fault fault = c.fault;
    fault.pathPrefix = "/version";
    fault.times = 1;
    service.addFault(fault);
    EXPECT_EQ(json::encode(client->CheckUpdate()), unknown);
  }
  service.addFault({.kind = Kind::Drop, .pathPrefix = "/version", .times = 1});
  EXPECT_EQ(client->OpenUpdateDownload().error().message, kInvalidDownloadLink);
  EXPECT_EQ(service.count("GET", "/version"), std::size(failures) + 1);

  // Asked again after every failure; once answered, never again in this run.
  service.setVersion({{"latest_version", "1.1.0"}, {"download_url", "https://vellora.app/d"}});
  auto answered = client->CheckUpdate();
  EXPECT_TRUE(answered.updateAvailable);
  service.setVersion({{"latest_version", "9.0.0"}, {"download_url", "https://vellora.app/d"}});
  EXPECT_EQ(json::encode(client->CheckUpdate()), json::encode(answered));
  ASSERT_TRUE(client->OpenUpdateDownload());
  EXPECT_EQ(service.count("GET", "/version"), std::size(failures) + 2);
  // Asked without signing in, even when signed in.
  for (const standin::Request& request : service.requests()) {
    if (request.path == "/version") {
      EXPECT_EQ(request.authorization, "");
    }
  }
}

TEST_F(MessagesTest, UpdateCheckGivesUpAtItsOwnDeadline) {
  EXPECT_EQ(ClientOptions{}.updateTimeout, 10s);
  // The other requests would wait 5 seconds; the version question gives up long before.
  open(200ms);
  service.addFault({.kind = Kind::Delay, .pathPrefix = "/version", .delay = 3s, .times = 1});
  auto info = client->CheckUpdate();
  EXPECT_FALSE(info.latestVersion);
  EXPECT_FALSE(info.updateAvailable);
  EXPECT_EQ(client->CheckUpdate().latestVersion, "1.0.0");
  EXPECT_EQ(service.count("GET", "/version"), 2u);
}

// Records

TEST(MessageRecordsTest, RecordsRoundTripInTheirKeyOrder) {
  const std::string inbox =
      R"({"account_id":"u1","messages":[{"id":7,"title":"T","body":"B",)"
      R"("created_at":"2026-01-01T00:00:00Z","read":true}],"unread_count":3,"next_cursor":7})";
  EXPECT_EQ(roundTrip<MessageInboxState>(inbox), inbox);
  const std::string ticket =
      R"({"id":"1001","order_id":null,"body":"Q","status":"replied","reply":"A",)"
      R"("created_at":1700000000,"replied_at":1700000100})";
  EXPECT_EQ(roundTrip<SupportTicket>(ticket), ticket);
  const std::string update =
      R"({"current_version":"1.0.0","latest_version":"1.1.0","download_url":null,)"
      R"("update_available":false})";
  EXPECT_EQ(roundTrip<UpdateInfo>(update), update);
  // An empty order id is left out of the question.
  EXPECT_EQ(roundTrip<SupportInput>(R"({"request_id":"r","order_id":"","body":"b"})"),
            R"({"request_id":"r","body":"b"})");
  EXPECT_EQ(roundTrip<SystemMessage>(R"({"id":1.5})"),
            "id: expected an integer, found a fractional number");
}

}  // namespace
}  // namespace vellora::translation
