// The stand-in translation service itself, over real HTTP on 127.0.0.1: its misbehaviours do what
// they say, and the state the client's tests lean on (orders, ledger, tasks, sessions) holds.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/base64.h"
#include "standin_service.h"

namespace vellora::standin {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;
using Json = nlohmann::json;
using namespace std::chrono_literals;

// What one exchange produced: on a transport failure only `transportError` is set and `status`
// stays 0, otherwise the status, body and headers as received.
struct Answer {
  std::optional<httplib::Error> transportError;
  int status = 0;
  std::string body;
  httplib::Headers headers;
  // Parses without exceptions, so a body that is not JSON gives a discarded value instead of
  // throwing.
  Json json() const { return Json::parse(body, nullptr, false); }
};

// Sends like the app's client: JSON in and out, the bearer token when there is one.
Answer send(int port, const std::string& method, const std::string& path,
            const std::optional<Json>& body = std::nullopt, const std::string& token = "",
            std::chrono::milliseconds readTimeout = 5s) {
  // A fresh client per call, so no connection is reused between requests and a dropped connection
  // affects only this call.
  httplib::Client client("127.0.0.1", port);
  // httplib takes seconds and microseconds apart: 300ms becomes 0 s and 300000 µs, and the default
  // 5s becomes 5 s and 0 µs.
  client.set_read_timeout(readTimeout.count() / 1000, (readTimeout.count() % 1000) * 1000);
  httplib::Headers headers{{"Accept", "application/json"}};
  if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
  std::string url = "/v1" + path;
  // Every method other than "GET" goes out as a POST, so the table that expects 405 for `POST /me`
  // relies on this; with no body an empty string is posted, still labelled application/json.
  httplib::Result result =
      method == "GET"
          ? client.Get(url, headers)
          : client.Post(url, headers, body ? body->dump() : std::string(), "application/json");
  Answer answer;
  // A failed result carries no response, so the error is recorded and the rest of the answer stays
  // empty.
  if (!result) {
    answer.transportError = result.error();
    return answer;
  }
  answer.status = result->status;
  answer.body = result->body;
  answer.headers = result->headers;
  return answer;
}

class StandinTest : public ::testing::Test {
 protected:
  // Each test gets its own service on a free port, so state from one test never reaches another.
  void SetUp() override { service.start(); }

  Answer get(const std::string& path, const std::string& token = "") {
    return send(service.port(), "GET", path, std::nullopt, token);
  }
  Answer post(const std::string& path, const Json& body, const std::string& token = "") {
    return send(service.port(), "POST", path, body, token);
  }

  // An account and its token, as after signing in.
  std::pair<std::string, std::string> account(long long balance = 0,
                                              const std::string& email = "reader@example.com") {
    // Every helper account shares one password; a second account in the same test passes another
    // email.
    std::string id = service.addAccount(email, "secret-password", balance);
    // Works at once because `addAccount` signs the account in once, as the header promises.
    return {id, service.tokenOf(id)};
  }

  long long balance(const std::string& token) {
    // Reads the balance through GET "/me", the same path the client uses, rather than from the
    // service's state.
    return get("/me", token).json()["account"]["balance"].get<long long>();
  }

  Json createOrder(const std::string& token, const std::string& channel, long long tier,
                   const std::string& amount, long long points, const std::string& currency = "") {
    Json body = {{"channel", channel},
                 {"tier_id", tier},
                 {"expected_amount", amount},
                 {"expected_points", points}};
    // The currency is sent only when given, so the wechat and alipay orders below leave it to the
    // tier.
    if (!currency.empty()) body["expected_currency"] = currency;
    Answer created = post("/orders", body, token);
    // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in functions
    // returning void.
    EXPECT_EQ(created.status, 200) << created.body;
    return created.json();
  }

  Service service;
};

TEST_F(StandinTest, SessionsEndAtLogoutAndPasswordChange) {
  Json credentials = {{"email", "a@example.com"}, {"password", "first-password"}};
  Answer registered = post("/auth/register", credentials);
  ASSERT_EQ(registered.status, 200) << registered.body;
  EXPECT_EQ(registered.json()["mode"], "live");
  EXPECT_EQ(registered.json()["account"]["email"], "a@example.com");
  EXPECT_EQ(registered.json()["account"]["balance"], 0);
  std::string first = registered.json()["token"];

  // Same address in other letter case: the 409 shows that emails are compared without regard to
  // case.
  Answer again = post("/auth/register", {{"email", "A@Example.com"}, {"password", "x-password"}});
  EXPECT_EQ(again.status, 409);
  EXPECT_FALSE(again.json()["error"].get<std::string>().empty());
  EXPECT_EQ(
      post("/auth/login", {{"email", "a@example.com"}, {"password", "wrong-password"}}).status,
      401);

  Answer login = post("/auth/login", credentials);
  ASSERT_EQ(login.status, 200);
  std::string second = login.json()["token"];
  EXPECT_NE(first, second);

  // Logout ends only the token that sent it; `second`, from the later login, keeps working below.
  EXPECT_EQ(post("/auth/logout", Json::object(), first).status, 200);
  EXPECT_EQ(get("/me", first).status, 401);
  EXPECT_EQ(get("/orders", first).status, 401);
  EXPECT_EQ(post("/auth/logout", Json::object(), first).status, 200);  // ended already: no trap
  EXPECT_EQ(get("/me", second).json()["account"]["email"], "a@example.com");
  // Without a token "/me" still answers, with a null account instead of a refusal.
  EXPECT_TRUE(get("/me").json()["account"].is_null());

  // A wrong current password gives 403, not 401, because the token itself is still valid.
  EXPECT_EQ(
      post("/auth/password",
           {{"current_password", "wrong-password"}, {"new_password", "second-password"}}, second)
          .status,
      403);
  // A third session, opened before the change, to show that the change ends the other sessions.
  std::string other = post("/auth/login", credentials).json()["token"];
  EXPECT_EQ(
      post("/auth/password",
           {{"current_password", "first-password"}, {"new_password", "second-password"}}, second)
          .status,
      200);
  // The session that changed the password survives, the other one ends, and the old password stops
  // working.
  EXPECT_EQ(get("/me", second).status, 200);
  EXPECT_EQ(get("/me", other).status, 401);
  EXPECT_EQ(post("/auth/login", credentials).status, 401);
}

TEST_F(StandinTest, RequestsAreRecordedAsSent) {
  // Accounts made through the service are not requests, so only the two calls below are recorded.
  auto [id, token] = account();
  get("/ledger?limit=8&before=120", token);
  post("/hello", {{"hello", true}});

  std::vector<Request> requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  // Recorded without the "/v1" prefix but with the query string exactly as sent.
  EXPECT_EQ(requests[0].path, "/ledger?limit=8&before=120");
  EXPECT_EQ(requests[0].authorization, "Bearer " + token);
  EXPECT_EQ(requests[0].accept, "application/json");
  EXPECT_EQ(requests[1].contentType, "application/json");
  EXPECT_EQ(requests[1].body, R"({"hello":true})");
  EXPECT_EQ(service.count("POST", "/hello"), 1u);
  EXPECT_EQ(service.count("", "/ledger"), 1u);
}

TEST_F(StandinTest, UnknownPathsMethodsAndBodiesAreRefusedInTheEnvelope) {
  struct Case {
    std::string method;
    std::string path;
    std::optional<Json> body;
    int status;
  };
  // One case per refusal: unknown path, wrong method, a body that is not an object, a body with
  // the wrong value, and a protected path with no token.
  std::vector<Case> cases{
      {"GET", "/nothing-here", std::nullopt, 404}, {"POST", "/me", Json::object(), 405},
      {"POST", "/hello", Json::array(), 400},      {"POST", "/hello", Json{{"hello", false}}, 400},
      {"GET", "/orders", std::nullopt, 401},
  };
  for (const Case& c : cases) {
    Answer answer = send(service.port(), c.method, c.path, c.body);
    EXPECT_EQ(answer.status, c.status) << c.method << " " << c.path;
    // Every refusal, whatever its status, carries a string "error" in the JSON envelope.
    EXPECT_TRUE(answer.json()["error"].is_string()) << answer.body;
  }

  // A bare client, because `send` always labels its body application/json and this case needs
  // text/plain.
  httplib::Client client("127.0.0.1", service.port());
  auto plain = client.Post("/v1/hello", R"({"hello":true})", "text/plain");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 415);
}

// One fault to install, the status it should produce and a check on the raw body.
struct FaultCase {
  std::string name;
  Fault fault;
  int status;
  std::function<void(const std::string& body)> check;
};

TEST_F(StandinTest, FaultsChangeTheAnswerAsManyTimesAsAsked) {
  // Each case is applied to GET "/version", whose normal answer has mode "live" and a
  // "latest_version".
  std::vector<FaultCase> cases{
      {"status without body",
       {.kind = Fault::Kind::Status, .status = 503},
       503,
       [](const std::string& body) { EXPECT_EQ(body, ""); }},
      {"status with body",
       {.kind = Fault::Kind::Status, .status = 404, .body = R"({"error":"gone"})"},
       404,
       [](const std::string& body) { EXPECT_EQ(body, R"({"error":"gone"})"); }},
      {"not json",
       {.kind = Fault::Kind::NotJson},
       200,
       [](const std::string& body) { EXPECT_EQ(body, "<html>oops"); }},
      {"mode",
       {.kind = Fault::Kind::Mode, .mode = "test"},
       200,
       [](const std::string& body) {
         // The Mode fault changes only "mode"; the rest of the usual answer, such as
         // "latest_version", is still there.
         Json json = Json::parse(body);
         EXPECT_EQ(json["mode"], "test");
         EXPECT_EQ(json["latest_version"], "1.0.0");
       }},
      {"huge",
       {.kind = Fault::Kind::Huge, .size = 3'000'000},
       200,
       [](const std::string& body) {
         // Exactly the requested 3,000,000 bytes, and `Json::accept` confirms they form valid
         // JSON.
         EXPECT_EQ(body.size(), 3'000'000u);
         EXPECT_TRUE(Json::accept(body));
       }},
  };
  for (FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing first keeps one case's fault from outliving it if it never matched.
    service.clearFaults();
    c.fault.pathPrefix = "/version";
    // One use only, so the second request below shows the fault is spent and the normal answer
    // returns.
    c.fault.times = 1;
    service.addFault(c.fault);
    Answer faulty = get("/version");
    EXPECT_EQ(faulty.status, c.status);
    c.check(faulty.body);
    Answer normal = get("/version");
    EXPECT_EQ(normal.status, 200);
    EXPECT_EQ(normal.json()["mode"], "live");
  }
}

// When several faults match, the first added wins, and a fault with a method applies only to that
// method.
TEST_F(StandinTest, FaultsMatchMethodAndPathPrefixInTheOrderAdded) {
  service.addFault(
      {.kind = Fault::Kind::Status, .pathPrefix = "/orders", .method = "POST", .status = 500});
  service.addFault({.kind = Fault::Kind::Status, .pathPrefix = "/orders", .status = 502});
  auto [id, token] = account();
  // POST "/orders" matches both faults; the one added first gives 500.
  EXPECT_EQ(post("/orders", Json::object(), token).status, 500);
  // A GET skips the POST-only fault and falls to the second, which matches any method under
  // "/orders".
  EXPECT_EQ(get("/orders/pricing", token).status, 502);
  EXPECT_EQ(get("/me", token).status, 200);
  EXPECT_EQ(post("/orders", Json::object(), token).status, 500);  // -1: every time
}

TEST_F(StandinTest, DropLeavesTheClientWithoutAnAnswer) {
  // Dropped once only, so the next request to "/me" is answered.
  service.addFault({.kind = Fault::Kind::Drop, .pathPrefix = "/me", .times = 1});
  Answer dropped = get("/me");
  EXPECT_TRUE(dropped.transportError.has_value()) << dropped.status << " " << dropped.body;
  EXPECT_EQ(get("/me").status, 200);
  // The dropped request is still recorded, so both calls count.
  EXPECT_EQ(service.count("GET", "/me"), 2u);
}

TEST_F(StandinTest, RedirectPointsBackAtTheSameUrl) {
  service.addFault({.kind = Fault::Kind::Redirect, .pathPrefix = "/version"});
  // The query is kept in the redirect target, checked below.
  Answer redirected = get("/version?check=1");
  EXPECT_EQ(redirected.status, 302);
  auto location = redirected.headers.find("Location");
  ASSERT_NE(location, redirected.headers.end());
  // An absolute address: the service's own URL, the "/v1" prefix, then the path and query as
  // requested.
  EXPECT_EQ(location->second, service.url() + "/v1/version?check=1");
}

// Delay handles the request first and only then waits, so the client gives up while the order
// already exists.
TEST_F(StandinTest, DelayedAnswerIsLostAfterTheOrderWasMade) {
  auto [id, token] = account();
  service.addFault(
      {.kind = Fault::Kind::Delay, .pathPrefix = "/orders", .method = "POST", .delay = 3s});
  Answer lost = send(service.port(), "POST", "/orders",
                     Json{{"channel", "wechat"},
                          {"tier_id", 1},
                          {"expected_amount", "6.00"},
                          {"expected_points", 600}},
                     token, 300ms);
  EXPECT_TRUE(lost.transportError.has_value());
  // The order was made even though its answer never arrived, and it is listed as pending.
  EXPECT_EQ(service.orderCount(), 1u);
  Json pending = get("/orders?state=pending", token).json();
  ASSERT_EQ(pending["orders"].size(), 1u);
  EXPECT_EQ(pending["orders"][0]["points"], 600);
  service.stop();  // the sleeping answer gives up at once instead of holding up the stop
}

TEST_F(StandinTest, TrickleSendsTheWholeBodySlowly) {
  std::string normal = get("/version").body;
  // Trickle keeps status and body as they are, and only stretches their delivery out.
  service.addFault({.kind = Fault::Kind::Trickle, .pathPrefix = "/version", .delay = 5ms});
  auto started = std::chrono::steady_clock::now();
  Answer slow = get("/version");
  auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(slow.status, 200);
  EXPECT_EQ(slow.body, normal);
  // Sets a lower bound on the time taken from the body size, 5 ms per byte, so a body sent at once
  // would fail it.
  EXPECT_GE(took, normal.size() * 5ms);
}

TEST_F(StandinTest, BodiesOverTheLimitAreRefusedWith413) {
  // Set after `start`, so this limit applies after the body has been read.
  service.setBodyLimit(4096);
  auto [id, token] = account(100);
  Json upload = {{"request_id", "r-1"},
                 {"book_id", "b"},
                 {"title", "t"},
                 {"source_language", "ja"},
                 {"target_language", "en"},
                 {"files", {{{"name", "1.png"}, {"data", std::string(8000, 'A')}}}}};
  Answer refused = post("/tasks", upload, token);
  EXPECT_EQ(refused.status, 413);
  EXPECT_TRUE(refused.json()["error"].is_string());

  // Set before starting, the limit refuses a body before it is read.
  Service early;
  early.setBodyLimit(4096);
  early.start();
  // The token belongs to the other service, so the 413 comes before any account is checked.
  Answer before = send(early.port(), "POST", "/tasks", upload, token);
  EXPECT_EQ(before.status, 413);
  EXPECT_TRUE(before.json()["error"].is_string()) << before.body;
  // A body refused before it is read is still recorded as a request.
  EXPECT_EQ(early.count("POST", "/tasks"), 1u);
}

TEST_F(StandinTest, OrdersPresentEachChannelAndCheckWhatTheClientExpects) {
  auto [id, token] = account();
  // Two regions: "zh" carries a dialog whose HTML holds the submit marker, "intl" carries none.
  Json regions = get("/orders/pricing", token).json()["pricing"]["regions"];
  ASSERT_EQ(regions.size(), 2u);
  EXPECT_EQ(regions[0]["region"], "zh");
  EXPECT_THAT(regions[0]["dialog_html"].get<std::string>(), HasSubstr("vellora:recharge:submit"));
  EXPECT_EQ(regions[1]["region"], "intl");
  EXPECT_FALSE(regions[1].contains("dialog_html"));

  // Tier 2 is priced at "30.00" for 3300 points; these numbers must match the tier or the order is
  // refused (see the refusals below).
  Json wechat = createOrder(token, "wechat", 2, "30.00", 3300);
  EXPECT_THAT(wechat["order"]["id"].get<std::string>(), MatchesRegex("[0-9a-f]{32}"));
  EXPECT_EQ(wechat["order"]["state"], "pending");
  EXPECT_EQ(wechat["order"]["currency"], "CNY");
  EXPECT_EQ(wechat["order"]["environment"], "sandbox");
  EXPECT_THAT(wechat["order"]["expires_at"].get<std::string>(),
              MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}"));
  EXPECT_FALSE(wechat["qr_code"].get<std::string>().empty());
  std::string image = wechat["qr_image"];
  ASSERT_THAT(image, StartsWith("data:image/png;base64,"));
  // Drops the 22-character prefix "data:image/png;base64," ("data:" 5, "image/png" 9, ";base64,"
  // 8) before decoding.
  auto png = decodeBase64(image.substr(22));
  ASSERT_TRUE(png);
  // The first eight bytes are the standard PNG file signature.
  EXPECT_THAT(*png, StartsWith("\x89PNG\r\n\x1a\n"));

  Json paypal = createOrder(token, "paypal", 12, "5.00", 550, "USD");
  EXPECT_THAT(paypal["order"]["checkout_url"].get<std::string>(),
              MatchesRegex("https://www\\.sandbox\\.paypal\\.com/checkoutnow\\?token=[A-Z0-9]+"));
  EXPECT_TRUE(paypal["qr_code"].is_null());

  Json alipay = createOrder(token, "alipay", 1, "6.00", 600);
  EXPECT_EQ(alipay["order"]["payment_method"], "page_qr");
  std::string checkout = alipay["order"]["checkout_url"];
  EXPECT_THAT(checkout, StartsWith("https://" + std::string(kAlipaySandboxHost) +
                                   "/gateway.do?method=alipay.trade.page.pay&"));
  // The signature is the last query parameter of the Alipay link.
  EXPECT_THAT(checkout, MatchesRegex(".*&sign=[^&]+$"));

  struct Refusal {
    std::string name;
    Json body;
    int status;
  };
  // A changed points, amount or currency gives 409; a channel the tier does not offer or an
  // unknown tier gives 400.
  std::vector<Refusal> refusals{
      {"points changed",
       {{"channel", "wechat"},
        {"tier_id", 2},
        {"expected_amount", "30.00"},
        {"expected_points", 3000}},
       409},
      {"amount changed",
       {{"channel", "wechat"},
        {"tier_id", 2},
        {"expected_amount", "29.00"},
        {"expected_points", 3300}},
       409},
      {"paypal in yuan",
       {{"channel", "paypal"},
        {"tier_id", 12},
        {"expected_amount", "5.00"},
        {"expected_points", 550},
        {"expected_currency", "CNY"}},
       409},
      {"channel not offered",
       {{"channel", "paypal"},
        {"tier_id", 1},
        {"expected_amount", "6.00"},
        {"expected_points", 600},
        {"expected_currency", "CNY"}},
       400},
      {"no such tier",
       {{"channel", "wechat"},
        {"tier_id", 99},
        {"expected_amount", "6.00"},
        {"expected_points", 600}},
       400},
  };
  for (const Refusal& refusal : refusals) {
    Answer refused = post("/orders", refusal.body, token);
    EXPECT_EQ(refused.status, refusal.status) << refusal.name;
    EXPECT_TRUE(refused.json()["error"].is_string()) << refusal.name;
  }
  // Refused orders leave nothing behind: only the three accepted orders exist.
  EXPECT_EQ(service.orderCount(), 3u);

  Json listed = get("/orders", token).json()["orders"];
  ASSERT_EQ(listed.size(), 3u);
  // Listed newest first: the alipay order, made last, comes first and the wechat order last.
  EXPECT_EQ(listed[0]["id"], alipay["order"]["id"]);
  EXPECT_EQ(listed[2]["id"], wechat["order"]["id"]);
  // "open" is not a known state, so the filter itself is refused.
  EXPECT_EQ(get("/orders?state=open", token).status, 400);
}

TEST_F(StandinTest, PayingCreditsOnceAndEndsTheOrder) {
  auto [id, token] = account(5);
  Json created = createOrder(token, "wechat", 2, "30.00", 3300);
  std::string orderId = created["order"]["id"];

  // Paid twice on purpose: the second call must not credit again.
  service.setOrderState(orderId, "paid");
  service.setOrderState(orderId, "paid");
  // 5 starting points plus 3300 from tier 2 once gives 3305.
  EXPECT_EQ(balance(token), 3305);
  Json order = get("/orders/" + orderId, token).json()["order"];
  EXPECT_EQ(order["state"], "paid");
  EXPECT_TRUE(order["trade_no"].is_string());
  Json ledger = get("/ledger?limit=8", token).json();
  ASSERT_EQ(ledger["total"], 1);
  EXPECT_EQ(ledger["ledger"][0]["kind"], "topup");
  EXPECT_EQ(ledger["ledger"][0]["delta"], 3300);
  // The business key is the channel and order id, joined by a colon.
  EXPECT_EQ(ledger["ledger"][0]["business_key"], "wechat:" + orderId);

  // A paid order can be neither closed nor given a new code.
  EXPECT_EQ(post("/orders/" + orderId + "/close", Json::object(), token).status, 409);
  EXPECT_EQ(post("/orders/" + orderId + "/code", Json::object(), token).status, 409);
  EXPECT_EQ(get("/orders?state=paid", token).json()["orders"].size(), 1u);

  std::string open = createOrder(token, "alipay", 1, "6.00", 600)["order"]["id"];
  // An open order can get a fresh code; once closed it cannot.
  Answer code = post("/orders/" + open + "/code", Json::object(), token);
  EXPECT_THAT(code.json()["qr_image"].get<std::string>(), StartsWith("data:image/png;base64,"));
  Answer closed = post("/orders/" + open + "/close", Json::object(), token);
  EXPECT_EQ(closed.json()["order"]["state"], "closed");
  EXPECT_EQ(post("/orders/" + open + "/code", Json::object(), token).status, 409);
  // An unknown action on an order is answered 404.
  EXPECT_EQ(post("/orders/" + open + "/refund", Json::object(), token).status, 404);

  EXPECT_EQ(get("/orders/" + std::string(32, 'a'), token).status, 404);
  auto [otherId, otherToken] = account(0, "other@example.com");
  // Another account's order is answered 404, like an unknown id, so ownership is not given away.
  EXPECT_EQ(get("/orders/" + orderId, otherToken).status, 404);
  EXPECT_TRUE(get("/orders", otherToken).json()["orders"].empty());
}

TEST_F(StandinTest, LedgerPagesFollowTheCursorToTheEnd) {
  auto [id, token] = account();
  // Five entries with deltas 1 to 5; the last added is the newest.
  for (int i = 1; i <= 5; ++i) service.addLedgerEntry(id, {{"delta", i}, {"kind", "refund"}});

  std::vector<long long> deltas;
  std::string path = "/ledger?limit=2";
  // Five pages at most, so a cursor that never became null would still end the loop.
  for (int page = 0; page < 5; ++page) {
    Json answer = get(path, token).json();
    EXPECT_EQ(answer["total"], 5);
    for (const Json& entry : answer["ledger"]) deltas.push_back(entry["delta"]);
    if (answer["next_cursor"].is_null()) break;
    // Pages of two, newest first: {5, 4}, {3, 2}, then {1} with a null cursor.
    path = "/ledger?limit=2&before=" + std::to_string(answer["next_cursor"].get<long long>());
  }
  EXPECT_EQ(deltas, (std::vector<long long>{5, 4, 3, 2, 1}));
  // Exactly as many entries as asked for still ends with a null cursor, with no empty page after
  // it.
  EXPECT_EQ(get("/ledger?limit=5", token).json()["next_cursor"], nullptr);
  // The limit must lie between 1 and 100, both ends included.
  EXPECT_EQ(get("/ledger?limit=0", token).status, 400);
  EXPECT_EQ(get("/ledger?limit=101", token).status, 400);
  EXPECT_EQ(get("/ledger?limit=100", token).status, 200);
}

// Every upload targets "zh-Hans", so a source of "zh-Hans" makes the two languages the same.
Json upload(const std::string& requestId, std::vector<std::pair<std::string, std::string>> files,
            const std::string& source = "ja") {
  Json list = Json::array();
  for (const auto& [name, data] : files) list.push_back({{"name", name}, {"data", data}});
  return {{"request_id", requestId},   {"book_id", "book-1"},          {"title", "Night Train"},
          {"source_language", source}, {"target_language", "zh-Hans"}, {"files", list}};
}

TEST_F(StandinTest, RetriedSubmissionMakesOneTaskThatPausesWhenPointsRunOut) {
  // 25 points: enough for two pages at 10 each, then 5 left over, short of the third page.
  auto [id, token] = account(2 * kPagePrice + 5);
  Json pages = upload("3f0c1d9e-0000-4000-8000-000000000001",
                      {{"001.png", "cGFnZSAx"}, {"002.png", "cGFnZSAy"}, {"003.jpg", "cGFnZSAz"}});
  Answer first = post("/tasks", pages, token);
  ASSERT_EQ(first.status, 200) << first.body;
  // The same request id again returns the first task instead of making a second one.
  Answer retry = post("/tasks", pages, token);
  ASSERT_EQ(retry.status, 200);
  long long taskId = first.json()["id"];
  EXPECT_EQ(retry.json()["id"], taskId);
  std::string task = "/tasks/" + std::to_string(taskId);
  // GET "/tasks/{id}" only reads, so the task has not moved yet.
  EXPECT_EQ(get(task, token).json()["task"]["status"], "queued");

  Json tasks = get("/tasks", token).json()["tasks"];
  ASSERT_EQ(tasks.size(), 1u);
  // GET "/tasks" stepped the task once: one page done and charged, leaving 15 points.
  EXPECT_EQ(tasks[0]["status"], "running");
  EXPECT_EQ(tasks[0]["completed_pages"], 1);
  EXPECT_EQ(tasks[0]["page_count"], 3);
  service.advanceTasks();
  // The first step charges the second page (5 points left); the second finds 5 below the page
  // price and pauses the task.
  service.advanceTasks();
  Json paused = get(task, token).json()["task"];
  EXPECT_EQ(paused["completed_pages"], 2);
  EXPECT_EQ(paused["charged_points"], 2 * kPagePrice);
  EXPECT_EQ(paused["pause_reason"], "INSUFFICIENT_POINTS");
  EXPECT_EQ(balance(token), 5);
  // Continuing with 5 points is refused with 402, and the task stays paused.
  EXPECT_EQ(post(task + "/continue", Json::object(), token).status, 402);
  Json partial = get(task + "/result", token).json();
  EXPECT_EQ(partial["book_id"], "book-1");
  EXPECT_EQ(partial["mode"], "live");
  // The pages done so far can be fetched before the task finishes.
  EXPECT_EQ(partial["pages"].size(), 2u);

  // Paying tier 1 adds 600 points, enough for the last page.
  service.setOrderState(createOrder(token, "wechat", 1, "6.00", 600)["order"]["id"], "paid");
  EXPECT_EQ(post(task + "/continue", Json::object(), token).status, 200);
  service.advanceTasks();
  Json done = get(task, token).json()["task"];
  EXPECT_EQ(done["status"], "succeeded");
  EXPECT_EQ(done["charged_points"], 3 * kPagePrice);
  // A task that has succeeded cannot be continued.
  EXPECT_EQ(post(task + "/continue", Json::object(), token).status, 409);
  Json result = get(task + "/result", token).json();
  ASSERT_EQ(result["pages"].size(), 3u);
  EXPECT_EQ(result["pages"][2]["number"], 3);
  EXPECT_FALSE(result["pages"][2]["entries"][0]["regions"].empty());

  Json ledger = get("/ledger?limit=100", token).json()["ledger"];
  long long charges = 0;
  for (const Json& entry : ledger) charges += entry["kind"] == "page_charge" ? 1 : 0;
  // One "page_charge" per page, none repeated across the pause.
  EXPECT_EQ(charges, 3);
  auto [otherId, otherToken] = account(100, "other@example.com");
  EXPECT_EQ(get(task + "/result", otherToken).status, 404);
  // Request ids are kept per account: another account with the same id gets a new task, with the
  // next number.
  EXPECT_EQ(post("/tasks", pages, otherToken).json()["id"], taskId + 1);
}

TEST_F(StandinTest, SubmissionsAreCheckedBeforeATaskIsMade) {
  auto [id, token] = account(100);
  // 9 points, one below the price of a page, so this account's submission is refused with 402.
  auto [poorId, poorToken] = account(kPagePrice - 1, "poor@example.com");
  // "%PDF-1.7 … /Type /Pages … /Type /Page … /Type/Page"
  std::string pdf = "JVBERi0xLjcgL1R5cGUgL1BhZ2VzIC9UeXBlIC9QYWdlIC9UeXBlL1BhZ2U=";
  EXPECT_EQ(post("/tasks", upload("pdf-0001", {{"book.pdf", pdf}}), token).status, 200);
  long long pdfTask = get("/tasks", token).json()["tasks"][0]["page_count"];
  // A PDF counts as many pages as the service finds in it, here 2, before any page is translated.
  EXPECT_EQ(pdfTask, 2);

  struct Case {
    std::string name;
    Json body;
    std::string token;
    int status;
  };
  std::vector<Case> cases{
      {"not base64", upload("bad-0001", {{"1.png", "***"}}), token, 400},
      {"same language", upload("bad-0002", {{"1.png", "cGFnZQ=="}}, "zh-Hans"), token, 400},
      {"epub", upload("bad-0003", {{"book.epub", "cGFnZQ=="}}), token, 400},
      {"path in name", upload("bad-0004", {{"../1.png", "cGFnZQ=="}}), token, 400},
      {"no points", upload("bad-0005", {{"1.png", "cGFnZQ=="}}), poorToken, 402},
      {"signed out", upload("bad-0006", {{"1.png", "cGFnZQ=="}}), "", 401},
  };
  for (const Case& c : cases) {
    Answer refused = post("/tasks", c.body, c.token);
    EXPECT_EQ(refused.status, c.status) << c.name << ": " << refused.body;
    EXPECT_TRUE(refused.json()["error"].is_string()) << c.name;
  }
  // The refused submissions made no task: only the PDF task exists.
  EXPECT_EQ(get("/tasks", token).json()["tasks"].size(), 1u);
}

TEST_F(StandinTest, InboxPagesAndReadMarks) {
  auto [id, token] = account();
  // Three messages, titles "m1" to "m3"; "m3" is the newest.
  for (int i = 1; i <= 3; ++i) service.addMessage(id, {{"title", "m" + std::to_string(i)}});
  Json first = get("/messages?limit=2", token).json();
  ASSERT_EQ(first["messages"].size(), 2u);
  EXPECT_EQ(first["messages"][0]["title"], "m3");
  // The unread count covers the whole inbox, 3, not just the 2 messages on this page.
  EXPECT_EQ(first["unread_count"], 3);
  long long cursor = first["next_cursor"];
  Json rest = get("/messages?before=" + std::to_string(cursor), token).json();
  ASSERT_EQ(rest["messages"].size(), 1u);
  EXPECT_EQ(rest["messages"][0]["title"], "m1");
  EXPECT_TRUE(rest["next_cursor"].is_null());

  long long newest = first["messages"][0]["id"];
  EXPECT_EQ(post("/messages/" + std::to_string(newest) + "/read", Json::object(), token).status,
            200);
  EXPECT_EQ(get("/messages", token).json()["unread_count"], 2);
  EXPECT_EQ(post("/messages/read-all", Json::object(), token).status, 200);
  EXPECT_EQ(get("/messages", token).json()["unread_count"], 0);
  // Marking an unknown message is answered 404.
  EXPECT_EQ(post("/messages/999999/read", Json::object(), token).status, 404);
}

TEST_F(StandinTest, SupportQuestionSentTwiceIsOneTicket) {
  auto [id, token] = account();
  Json question = {{"request_id", "ask-00000001"}, {"body", "  订单没有到账  "}};
  Answer asked = post("/support", question, token);
  ASSERT_EQ(asked.status, 200) << asked.body;
  Json ticket = asked.json()["ticket"];
  // Spaces around the body are trimmed.
  EXPECT_EQ(ticket["body"], "订单没有到账");
  EXPECT_EQ(ticket["status"], "open");
  // The same request id returns the same ticket instead of opening a second one.
  EXPECT_EQ(post("/support", question, token).json()["ticket"]["id"], ticket["id"]);
  // The body "x" is accepted in the next case, so this 400 comes from the request id "short".
  EXPECT_EQ(post("/support", {{"request_id", "short"}, {"body", "x"}}, token).status, 400);
  // An order id that matches no order is answered 404.
  EXPECT_EQ(
      post("/support",
           {{"request_id", "ask-00000002"}, {"body", "x"}, {"order_id", std::string(32, 'a')}},
           token)
          .status,
      404);

  service.replySupport(ticket["id"], "已补发积分");
  Json tickets = get("/support", token).json()["tickets"];
  ASSERT_EQ(tickets.size(), 1u);
  EXPECT_EQ(tickets[0]["status"], "replied");
  EXPECT_EQ(tickets[0]["reply"], "已补发积分");
  // The reply time is an integer, not a formatted date like an order's "expires_at".
  EXPECT_TRUE(tickets[0]["replied_at"].is_number_integer());
}

// The program a person runs: its first line is the address, the demo account signs in, and a
// stop signal ends it cleanly.
TEST(StandinProgram, PrintsItsAddressAndServesTheDemoAccount) {
  int ends[2];
  // O_CLOEXEC keeps the pipe out of the child except where it is duplicated onto its standard
  // output.
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child reads nothing, so its standard input is /dev/null.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
  // The path of the program comes from the build as STANDIN_BINARY.
  std::string binary = STANDIN_BINARY;
  std::vector<char*> argv{binary.data(), nullptr};
  pid_t pid = -1;
  int spawned = ::posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  // The write end was closed first, so a read would see end of file if the child exited.
  ASSERT_EQ(spawned, 0);

  std::string line;
  char c = 0;
  pollfd ready{.fd = ends[0], .events = POLLIN, .revents = 0};
  while (::poll(&ready, 1, 10000) > 0 && ::read(ends[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(ends[0]);
  ASSERT_THAT(line, MatchesRegex("http://127\\.0\\.0\\.1:[0-9]+"));
  int port = std::stoi(line.substr(line.rfind(':') + 1));

  Answer login = send(port, "POST", "/auth/login",
                      Json{{"email", "demo@example.com"}, {"password", "demo-password"}});
  EXPECT_EQ(login.status, 200) << login.body;
  // The demo account starts with points, so a person can try paid actions at once.
  EXPECT_GT(login.json()["account"]["balance"].get<long long>(), 0);

  ::kill(pid, SIGTERM);
  int status = 0;
  // Waits for the child so a stop that hangs fails the test instead of leaving the process behind.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // A clean stop means a normal exit with status 0, not death by the signal.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace vellora::standin
