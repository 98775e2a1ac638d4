// The translation-service client over real HTTP against the stand-in service on 127.0.0.1, with
// the real vault on a key file of its own.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/base64.h"
#include "standin_service.h"
#include "test_support.h"
#include "translation/checkout_link.h"
#include "translation/client.h"
#include "translation_testing.h"

namespace vellora::translation {
namespace {

using testing::eventually;
using testing::roundTrip;
using testing::ScopedServiceUrl;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using standin::Fault;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::readText;
using testing::TempDir;
using testing::writeText;
using Ordered = nlohmann::ordered_json;
using Kind = Fault::Kind;

// Tests the translation client over real HTTP. Each test builds a Client on its own data folder,
// points it at a freshly started local service, drives its public calls, and checks three things:
// the returned results, the requests in the service's log, and what the state file holds
// afterwards. ClientTest holds the shared steps. options() fixes the built-in endpoint and
// checkout hosts, writeState() seeds the state file, make() and open() build and initialize a
// client, and signIn() creates an account on the service and logs in. Faults added to the service
// shape single answers by status, delay, drop, trickle or size. The record and checkout-link tests
// need no client.
constexpr std::string_view kPassword = "correct-horse-1";
// Nothing listens there: connections are refused at once.
constexpr std::string_view kNowhere = "http://127.0.0.1:9";

// A vault that can be switched off, for what the real one never does on this machine.
class UnavailableVault : public vault::Vault {
 public:
  // Every call fails with the message "off" and availability reports false. A client given this
  // vault cannot seal a token, which is how SignInNeedsTheVault shows that login stops before
  // anything is sent.
  Result<std::string> DecryptString(std::string_view) const override { return fail("off"); }
  Result<std::string> EncryptString(std::string_view) const override { return fail("off"); }
  bool IsEncryptionAvailable() const override { return false; }
};

// Walks the items in stored order. With ordered_json that is the order in which keys appear in the
// parsed text, so tests can assert the field order the client writes.
std::vector<std::string> keysOf(const Ordered& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// A client on a data folder of its own, pointed at a freshly started stand-in.
class ClientTest : public testing::ServiceTest {
 protected:
  // URLs the client asked the browser callback to open, appended only while openAnswer reports
  // success.
  std::vector<std::string> opened;
  // The status the browser callback returns. The checkout test expects URLs in opened without ever
  // setting this, so a default-constructed Status has to count as success here.
  Status openAnswer;

  // The built-in endpoint is an address that refuses connections. Tests that do reach the service
  // therefore reach it through the address the fixture puts in the environment, and a client that
  // ignored that address would fail with a connection error instead.
  ClientOptions options(std::chrono::milliseconds timeout = 5s) const {
    return {.defaultEndpoint = std::string(kNowhere),
            .checkoutHosts = {.paypal = std::string(standin::kPayPalLiveHost),
                              .paypalSandbox = std::string(standin::kPayPalSandboxHost),
                              .alipay = std::string(standin::kAlipayLiveHost),
                              .alipaySandbox = std::string(standin::kAlipaySandboxHost)},
            .requestTimeout = timeout};
  }

  // The state file as a test starts from; the notice counts as sent unless the state says
  // otherwise, so that it stays out of the stand-in's request log.
  void writeState(nlohmann::json state = nlohmann::json::object()) {
    // Only fills in hello_sent when the caller left it out, so a test that passes false still gets
    // a notice sent at start.
    if (!state.contains("hello_sent")) state["hello_sent"] = true;
    writeText(stateFile, state.dump());
  }

  // A null protector falls back to the fixture's own vault. The browser callback records the URL
  // before returning openAnswer, so a failing answer leaves opened unchanged.
  std::unique_ptr<Client> make(ClientOptions settings, const vault::Vault* protector = nullptr) {
    return Client::New(
        data, *books, protector != nullptr ? *protector : *keys,
        [this](const std::string& url) -> Status {
          if (openAnswer) opened.push_back(url);
          return openAnswer;
        },
        "", std::move(settings));
  }

  // An ASSERT inside a void helper returns only from the helper, so the calling test goes on with
  // whatever client was made.
  void open(std::chrono::milliseconds timeout = 5s) {
    client = make(options(timeout));
    auto started = client->Initialize();
    ASSERT_TRUE(started) << started.error().message;
  }

  // Opens a client with the notice already sent and signs in a new account; its id.
  std::string signIn(const std::string& email = "reader@example.com", long long balance = 500) {
    // Reuses a client the test already opened. Otherwise it seeds the state file only when none
    // exists, so a state written by the test is read as it stands.
    if (!client) {
      if (!fs::exists(stateFile)) writeState();
      open();
    }
    // The account is created directly on the service with the given balance. The login then uses
    // the "login" action with the terms flag false.
    std::string id = service.addAccount(email, std::string(kPassword), balance);
    auto account = client->Login("login", email, std::string(kPassword), false);
    EXPECT_TRUE(account) << account.error().message;
    return id;
  }

  // Parsed as ordered JSON so that key order in the file can be compared.
  Ordered savedState() const { return Ordered::parse(readText(stateFile)); }

  // Paths keep their query strings and come in arrival order, which lets tests assert the exact
  // query each call produced.
  std::vector<std::string> paths(const std::string& method) const {
    std::vector<std::string> found;
    for (const standin::Request& request : service.requests()) {
      if (request.method == method) found.push_back(request.path);
    }
    return found;
  }
};

// Start and the state file

TEST_F(ClientTest, BaseUrlComesFromTheTrimmedEnvironmentAtEveryStart) {
  struct Case {
    const char* name;
    std::optional<std::string> variable;
    std::string builtIn;
  };
  const Case cases[] = {
      {"blanks around the variable", "  " + service.url() + "\t\n", std::string(kNowhere)},
      {"blank variable: the built-in address", " \t", service.url()},
      {"no variable: the built-in address", std::nullopt, service.url()},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same service keeps its accounts across rounds, so each round signs up a new address.
    std::string email = "case" + std::to_string(++round) + "@example.com";
    writeState({{"endpoint", "http://stored.invalid"}});
    serviceUrl.set(c.variable);
    ClientOptions settings = options();
    settings.defaultEndpoint = c.builtIn;
    client = make(settings);
    ASSERT_TRUE(client->Initialize());
    std::string id = service.addAccount(email, "pass-word-1");
    auto account = client->Login("login", email, "pass-word-1", false);
    ASSERT_TRUE(account) << account.error().message;
    EXPECT_EQ(account->id, id);
    // After a save the file records the address this start actually used, replacing the stored
    // one.
    EXPECT_EQ(savedState()["endpoint"], service.url());
    // Dropping the client lets the next round start from a state file with the stored endpoint
    // again.
    client.reset();
  }
}

TEST_F(ClientTest, MissingStateFileIsASignedOutClientUntilTheFirstSave) {
  // A 503 on the notice means nothing is marked as sent, so the start itself writes no state file.
  service.addFault({.kind = Kind::Status, .pathPrefix = "/hello", .status = 503});
  open();
  // The notice goes out in the background after Initialize, so the test waits for its single
  // attempt before checking the file.
  ASSERT_TRUE(eventually([&] { return service.count("POST", "/hello") == 1; }));
  auto me = client->Me();
  ASSERT_TRUE(me);
  EXPECT_FALSE(me->account);
  EXPECT_FALSE(me->pending);
  // Asking Me while signed out answers locally and still writes nothing.
  EXPECT_FALSE(fs::exists(stateFile));

  // The client already exists here, so signIn does not write a state file first, and the first
  // save comes from the login.
  std::string id = signIn();
  Ordered state = savedState();
  // The first save writes every field in this fixed order, with an empty bindings object, a null
  // pending entry and the session holding only the user id and the sealed secret.
  EXPECT_THAT(keysOf(state),
              ElementsAre("endpoint", "session", "bindings", "pending", "hello_sent"));
  EXPECT_THAT(keysOf(state["session"]), ElementsAre("user", "secret"));
  EXPECT_EQ(state["session"]["user"], id);
  EXPECT_EQ(state["bindings"], Ordered::object());
  EXPECT_TRUE(state["pending"].is_null());
  // Still false because the notice failed earlier in this run.
  EXPECT_EQ(state["hello_sent"], false);
  // The saved file is readable and writable by its owner alone.
  EXPECT_EQ(testing::permissionBits(stateFile), 0600u);
}

TEST_F(ClientTest, BindingsAreKeptAndNullBindingsAreWrittenAsAnEmptyObject) {
  struct Case {
    const char* name;
    nlohmann::json bindings;
    nlohmann::json written;
  };
  // A null or absent bindings field is written back as an empty object. An entry that lacks a user
  // keeps its book and gains an empty user on the next save.
  const Case cases[] = {
      {"null", nullptr, nlohmann::json::object()},
      {"absent", nlohmann::json(), nlohmann::json::object()},
      {"two tasks",
       {{"12", {{"book", "b1"}, {"user", "u1"}}}, {"9", {{"book", "b2"}}}},
       {{"12", {{"book", "b1"}, {"user", "u1"}}}, {"9", {{"book", "b2"}, {"user", ""}}}}},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json state = {{"session", nullptr}, {"pending", nullptr}};
    // The "absent" case leaves the key out instead of writing its null value.
    if (std::string(c.name) != "absent") state["bindings"] = c.bindings;
    writeState(state);
    // Dropping the client makes signIn open a fresh one that reads the state just written, and
    // because the file now exists signIn leaves it as it is.
    client.reset();
    signIn("case" + std::to_string(++round) + "@example.com");
    EXPECT_EQ(nlohmann::json::parse(readText(stateFile))["bindings"], c.written);
  }
}

TEST_F(ClientTest, DamagedStateFileStopsTheStartAndIsLeftAsItIs) {
  // Each entry fails a different check: empty text, text that is not JSON, a top level that is not
  // an object, a session or user of the wrong type, a binding that is not an object, hello_sent
  // that is not a boolean, a pending array, and truncated JSON.
  const char* contents[] = {
      "",
      "not json",
      "[]",
      R"({"session": "signed in"})",
      R"({"session": {"user": 7}})",
      R"({"bindings": {"1": 5}})",
      R"({"hello_sent": "yes"})",
      R"({"pending": []})",
      R"({"endpoint": "x")",
  };
  for (const char* content : contents) {
    SCOPED_TRACE(content);
    writeText(stateFile, content);
    client = make(options());
    auto started = client->Initialize();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message, kDamagedState);
    client.reset();
    // The failed start leaves the damaged bytes in place, even after the client is gone.
    EXPECT_EQ(readText(stateFile), content);
  }
  fs::remove(stateFile);
  // A folder at the state file's path fails the same way as unreadable contents.
  fs::create_directories(stateFile);
  client = make(options());
  auto started = client->Initialize();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message, kDamagedState);
  client.reset();
  // A start that failed sends nothing.
  EXPECT_EQ(service.count("", "/"), 0u);
}

// The request routine

TEST_F(ClientTest, AnswersBecomeResultsOrTheirErrors) {
  // Each case installs one fault, sends one GET through requestJSON and checks the outcome. On
  // success the decoded body lands in the result. On failure the result keeps its marker value and
  // the error carries a message prefix and the HTTP status, which is 0 for failures that have no
  // status.
  struct Case {
    const char* name;
    Fault fault;
    std::string message;  // empty: success
    int status = 0;
    nlohmann::json result = "untouched";
    // A path the stand-in answers with 200 itself, for faults that change its own answer.
    std::string path = "/probe";
    // Zero: the client's usual deadline.
    std::chrono::milliseconds deadline{0};
  };
  const std::string answered = "/orders/pricing";
  const std::string connection(kCannotConnect);
  // Success needs a 2xx answer whose body is empty or JSON with no mode or the mode "live". Any
  // other mode, including one the service puts on its own answer, is reported as an incompatible
  // service. Error statuses give the body's error text when it is a string, and otherwise a
  // generic message naming the status. Redirects, dropped connections, oversized answers and a
  // deadline hit mid-body all become kCannotConnect.
  const Case cases[] = {
      {"empty 2xx body", {.kind = Kind::Status, .status = 200, .body = ""}, ""},
      {"live answer",
       {.kind = Kind::Status, .status = 201, .body = R"({"mode":"live","n":1})"},
       "",
       0,
       {{"mode", "live"}, {"n", 1}}},
      {"no mode", {.kind = Kind::Status, .status = 200, .body = R"({"n":2})"}, "", 0, {{"n", 2}}},
      {"another mode",
       {.kind = Kind::Status, .status = 200, .body = R"({"mode":"test","n":1})"},
       std::string(kIncompatibleService)},
      {"mode of the stand-in's own answer",
       {.kind = Kind::Mode, .mode = "mock"},
       std::string(kIncompatibleService),
       0,
       "untouched",
       answered},
      {"2xx body that is not JSON", {.kind = Kind::NotJson}, "parse error"},
      {"404 with its text",
       {.kind = Kind::Status, .status = 404, .body = R"({"error":"找不到这个订单"})"},
       "找不到这个订单",
       404},
      {"503 without a body",
       {.kind = Kind::Status, .status = 503, .body = ""},
       "服务错误 503",
       503},
      {"503 with a page",
       {.kind = Kind::Status, .status = 503, .body = "<h1>busy</h1>"},
       "服务错误 503",
       503},
      {"error that is not text",
       {.kind = Kind::Status, .status = 500, .body = R"({"error":5})"},
       "服务错误 500",
       500},
      {"302 is not followed", {.kind = Kind::Redirect}, connection},
      {"dropped connection", {.kind = Kind::Drop}, connection},
      {"answer over the size cap", {.kind = Kind::Huge, .size = 2 << 20}, connection},
      {"deadline hit mid-body",
       {.kind = Kind::Trickle, .delay = 40ms},
       connection,
       0,
       "untouched",
       answered,
       300ms},
  };
  ClientOptions settings = options();
  // The cap is 1 MiB, 1,048,576 bytes, while the Huge case sends 2 << 20, 2,097,152 bytes, twice
  // the cap.
  settings.maxAnswerBytes = 1 << 20;
  writeState();
  client = make(settings);
  ASSERT_TRUE(client->Initialize());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Faults are cleared each round so only this case's fault shapes the answer.
    service.clearFaults();
    Fault fault = c.fault;
    fault.pathPrefix = c.path;
    service.addFault(fault);
    // Counting before and after isolates this case's request from earlier rounds on the same path.
    std::size_t before = service.count("GET", c.path);
    nlohmann::json result = "untouched";
    auto sent = client->requestJSON(service.url(), c.path, std::nullopt, "", c.deadline, &result);
    // Asked once: a redirect is never followed.
    EXPECT_EQ(service.count("GET", c.path), before + 1);
    if (c.message.empty()) {
      ASSERT_TRUE(sent) << sent.error().message;
      EXPECT_EQ(result, c.result);
      continue;
    }
    ASSERT_FALSE(sent);
    EXPECT_THAT(sent.error().message, ::testing::StartsWith(c.message));
    EXPECT_EQ(sent.error().status, c.status);
    // No failure writes a partial result into the caller's value.
    EXPECT_EQ(result, "untouched");
  }
}

TEST_F(ClientTest, RequestsCarryTheirMethodHeadersAndBody) {
  writeState();
  open();
  service.addFault({.kind = Kind::Status, .pathPrefix = "/probe", .status = 200, .body = "{}"});
  // A GET carries Accept but no Content-Type, and with an empty token it carries no Authorization
  // header at all.
  ASSERT_TRUE(client->requestJSON(service.url(), "/probe?a=1", std::nullopt, ""));
  // A body makes the request a POST with a JSON content type, and the token is sent as a Bearer
  // credential.
  ASSERT_TRUE(client->requestJSON(service.url(), "/probe", std::string(R"({"k":"v"})"), "tok"));
  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/probe?a=1");
  EXPECT_EQ(requests[0].accept, "application/json");
  EXPECT_EQ(requests[0].authorization, "");
  EXPECT_EQ(requests[0].contentType, "");
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].accept, "application/json");
  EXPECT_EQ(requests[1].contentType, "application/json");
  EXPECT_EQ(requests[1].authorization, "Bearer tok");
  EXPECT_EQ(requests[1].body, R"({"k":"v"})");
  // A line break in a header value would smuggle in a header of its own.
  auto smuggled = client->requestJSON(service.url(), "/probe", std::nullopt, "t\r\nX-Evil: 1");
  ASSERT_FALSE(smuggled);
  EXPECT_EQ(smuggled.error().message, kCannotConnect);
  // The count stays at 2, so the request with the line break in its token was refused before
  // anything went out.
  EXPECT_EQ(service.requests().size(), 2u);
}

TEST_F(ClientTest, OnlyHttpAndHttpsAreSpoken) {
  writeState();
  open();
  // A JSON file exists under the test folder, so the failure below comes from the scheme itself
  // and not from a missing file.
  writeText(dir / "v1/probe", "{}");
  json::Value result;
  // Any scheme other than http or https fails with the same message as a refused connection.
  auto sent = client->requestJSON("file://" + dir.path(), "/probe", std::nullopt, "", {}, &result);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().message, kCannotConnect);
}

// Decoder errors name the field path together with the expected and found kinds, for a nested
// field and for a top-level one alike.
TEST_F(ClientTest, AnswerOfTheWrongShapeGivesTheDecodersError) {
  signIn();
  service.addFault({.kind = Kind::Status,
                    .pathPrefix = "/me",
                    .status = 200,
                    .body = R"({"account":{"id":"a","balance":"lots"}})"});
  auto me = client->Me();
  ASSERT_FALSE(me);
  // The balance arrives as text, so decoding the account fails on that field.
  EXPECT_EQ(me.error().message, "account.balance: expected an integer, found text");
  service.clearFaults();
  service.addFault({.kind = Kind::Status,
                    .pathPrefix = "/ledger",
                    .status = 200,
                    .body = R"({"ledger":{"delta":1}})"});
  auto ledger = client->Ledger(0, 8);
  ASSERT_FALSE(ledger);
  // The ledger arrives as an object where an array is expected.
  EXPECT_EQ(ledger.error().message, "ledger: expected an array, found an object");
}

// The first-contact notice

TEST_F(ClientTest, NoticeIsSentOnceAndRemembered) {
  // No state file is seeded, so this is a first start and the background notice is sent. Once it
  // succeeds the client saves hello_sent as true.
  open();
  ASSERT_TRUE(eventually([&] {
    return fs::exists(stateFile) &&
           nlohmann::json::parse(readText(stateFile))["hello_sent"] == true;
  }));
  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/hello");
  EXPECT_EQ(requests[0].authorization, "");
  // The notice is the only request. It is unauthenticated and its body is exactly {"hello": true}.
  EXPECT_EQ(nlohmann::json::parse(requests[0].body), nlohmann::json({{"hello", true}}));

  client.reset();
  open();
  // The second run read hello_sent as true, so an explicit helloOnce sends nothing either.
  client->helloOnce();
  client.reset();
  EXPECT_EQ(service.count("POST", "/hello"), 1u);
}

TEST_F(ClientTest, FailedNoticeWaitsForTheNextRun) {
  writeState({{"hello_sent", false}});
  // One dropped attempt is enough. The fault is spent after it, so any later notice would succeed.
  service.addFault({.kind = Kind::Drop, .pathPrefix = "/hello", .times = 1});
  open();
  ASSERT_TRUE(eventually([&] { return service.count("POST", "/hello") == 1; }));
  // A failed notice is not retried within the same run, even when helloOnce is called again.
  client->helloOnce();
  client.reset();
  EXPECT_EQ(service.count("POST", "/hello"), 1u);
  // The flag stays false, so the failure is kept for the next run.
  EXPECT_EQ(nlohmann::json::parse(readText(stateFile))["hello_sent"], false);

  open();
  // A new run sees the false flag and sends the notice again.
  ASSERT_TRUE(eventually([&] { return service.count("POST", "/hello") == 2; }));
}

TEST_F(ClientTest, NoticeAlreadySentIsNotSentAgain) {
  writeState({{"hello_sent", true}});
  open();
  client->helloOnce();
  client.reset();
  EXPECT_EQ(service.count("POST", "/hello"), 0u);
}

TEST_F(ClientTest, ClientCanGoAwayWhileItsNoticeWaitsForAnAnswer) {
  // The 20-second delay sits inside the 30-second timeout, so the notice is still waiting when the
  // client is destroyed.
  service.addFault({.kind = Kind::Delay, .pathPrefix = "/hello", .delay = 20s});
  open(30s);
  ASSERT_TRUE(eventually([&] { return service.count("POST", "/hello") == 1; }));
  client.reset();
  // The answer never arrived, so the client never recorded the notice and no state file exists.
  EXPECT_FALSE(fs::exists(stateFile));
}

TEST_F(ClientTest, StoppingEndsARequestInFlightAndLaterOnesWithoutAskingTheService) {
  writeState();
  open(30s);
  signIn();
  // The delay keeps the Me request open long enough for Stop to be called while it waits.
  service.addFault({.kind = Kind::Delay, .pathPrefix = "/me", .delay = 20s});
  auto waiting = std::async(std::launch::async, [&] { return client->Me(); });
  ASSERT_TRUE(eventually([&] { return service.count("GET", "/me") == 1; }));

  // Stop ends the waiting request from another thread. The async call then returns kStopping with
  // status 0.
  client->Stop();
  auto me = waiting.get();
  ASSERT_FALSE(me);
  // Not the connection's failure nor the service's: the program is ending.
  EXPECT_EQ(me.error().message, kStopping);
  EXPECT_EQ(me.error().status, 0);

  std::size_t asked = service.requests().size();
  auto ledger = client->Ledger(0, 8);
  ASSERT_FALSE(ledger);
  EXPECT_EQ(ledger.error().message, kStopping);
  // After Stop, calls fail locally and the service's request count does not change.
  EXPECT_EQ(service.requests().size(), asked);
  // Stopping does not sign out, and the saved session stays in the file.
  EXPECT_FALSE(savedState()["session"].is_null());
}

// Account

TEST_F(ClientTest, SignInKeepsOnlyTheProtectedTokenAndMeUsesIt) {
  // The email is kept in the case it was typed, both in the login body and in the stored account.
  std::string id = signIn("Reader@Example.com", 1234);
  std::string token = service.tokenOf(id);
  ASSERT_THAT(token, Not(IsEmpty()));

  std::string text = readText(stateFile);
  // The raw token never appears in the file. Only its sealed form is stored, base64-encoded under
  // session.secret.
  EXPECT_THAT(text, Not(HasSubstr(token)));
  auto secret = decodeBase64(nlohmann::json::parse(text)["session"]["secret"].get<std::string>());
  ASSERT_TRUE(secret);
  // Decoding the secret and opening it with the same vault gives back exactly the token the
  // service issued.
  auto decrypted = keys->DecryptString(*secret);
  ASSERT_TRUE(decrypted) << decrypted.error().message;
  EXPECT_EQ(*decrypted, token);
  auto signInRequest = service.requests().back();
  EXPECT_EQ(signInRequest.path, "/auth/login");
  // The login request itself is sent without any Authorization header.
  EXPECT_EQ(signInRequest.authorization, "");
  EXPECT_EQ(nlohmann::json::parse(signInRequest.body),
            nlohmann::json({{"email", "Reader@Example.com"}, {"password", kPassword}}));

  // A new run reads the token back through the vault.
  client.reset();
  // A new client has only the state file to go on, so the Me call that follows proves the sealed
  // token was read back through the vault.
  open();
  auto me = client->Me();
  ASSERT_TRUE(me) << me.error().message;
  ASSERT_TRUE(me->account);
  EXPECT_EQ(me->account->id, id);
  EXPECT_EQ(me->account->email, "Reader@Example.com");
  EXPECT_EQ(me->account->balance, 1234);
  // The encoded status has a fixed key order, with pending and uploading both false for an account
  // that has nothing in progress.
  EXPECT_EQ(json::encode(*me), R"({"account":{"id":")" + id +
                                   R"(","email":"Reader@Example.com","balance":1234},)"
                                   R"("pending":false,"uploading":false})");
  EXPECT_EQ(service.requests().back().authorization, "Bearer " + token);
}

TEST_F(ClientTest, UnreadableSecretAsksToSignInAgainWithoutAskingTheService) {
  // These secrets fail at different stages: an empty value, text that is not base64, and base64 of
  // plain text that is not a sealed blob.
  const std::string secrets[] = {
      "",
      "not base64!",
      encodeBase64("VLT1 but not a blob at all, just text"),
  };
  for (const std::string& secret : secrets) {
    SCOPED_TRACE(secret);
    writeState({{"session", {{"user", "acct_1"}, {"secret", secret}}}});
    open();
    const std::string expected(kUnreadableToken);
    // Every call that needs the token fails locally with the same message asking the user to sign
    // in again.
    EXPECT_EQ(client->Me().error().message, expected);
    EXPECT_EQ(client->Ledger(0, 8).error().message, expected);
    EXPECT_EQ(client->ChangePassword("a", "b").error().message, expected);
    EXPECT_EQ(client->Orders("").error().message, expected);
    EXPECT_EQ(client->Logout().error().message, expected);
    client.reset();
  }
  // A secret changed by one character no longer opens either.
  client.reset();
  fs::remove(stateFile);
  signIn();
  Ordered state = savedState();
  auto blob = decodeBase64(state["session"]["secret"].get<std::string>());
  ASSERT_TRUE(blob);
  (*blob)[blob->size() / 2] ^= 1;
  state["session"]["secret"] = encodeBase64(*blob);
  client.reset();
  writeText(stateFile, state.dump());
  open();
  EXPECT_EQ(client->Me().error().message, kUnreadableToken);
  // The check happens before any request, so the service sees no GET /me at all.
  EXPECT_EQ(service.count("GET", "/me"), 0u);
}

TEST_F(ClientTest, AKeyOfTheWrongSizeIsSetAsideAndTheNextSignInMakesANewOne) {
  // The key file sits in the test folder's config area and is overwritten between calls to damage
  // it.
  const std::string folder = dir / "config/vellora-local-reader";
  const std::string keyFile = folder + "/vault.key";
  // Both sizes are wrong, since the valid key written later is 32 bytes. The first round opens a
  // client through signIn and the second round reuses it.
  for (std::size_t size : {0u, 31u}) {
    SCOPED_TRACE(size);
    std::string email = "key" + std::to_string(size) + "@example.com";
    std::string id = signIn(email);
    std::string oldSecret = savedState()["session"]["secret"];
    const std::string damaged(size, 'k');
    writeText(keyFile, damaged);

    // The stored token no longer opens: signed out, and asked to sign in again.
    TranslationState state = client->StatusRefresh();
    EXPECT_EQ(state.account, std::nullopt);
    EXPECT_EQ(state.error, kUnreadableToken);

    // Logging in again replaces the bad key with a new 32-byte one, readable and writable by its
    // owner only.
    auto again = client->Login("login", email, std::string(kPassword), false);
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(readText(keyFile).size(), 32u);
    EXPECT_EQ(testing::permissionBits(keyFile), 0600u);
    std::vector<std::string> aside;
    for (const auto& entry : fs::directory_iterator(folder)) {
      // The bad key is moved aside under a "vault.key.damaged-" name rather than deleted, and its
      // bytes are kept.
      if (entry.path().filename().string().starts_with("vault.key.damaged-")) {
        aside.push_back(entry.path());
      }
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readText(aside[0]), damaged);
    // Removed so the next round finds exactly one set-aside file of its own.
    fs::remove(aside[0]);

    auto me = client->Me();
    ASSERT_TRUE(me && me->account) << (me ? "no account" : me.error().message);
    EXPECT_EQ(me->account->id, id);
    // A token sealed with the old key stays unreadable under the new one.
    auto oldBlob = decodeBase64(oldSecret);
    ASSERT_TRUE(oldBlob);
    // A secret sealed under the earlier key stays unreadable under the new one.
    EXPECT_FALSE(keys->DecryptString(*oldBlob));
  }
}

TEST_F(ClientTest, AccountActionsAreCheckedBeforeAnyRequest) {
  writeState();
  open();
  struct Case {
    std::string action;
    bool agreed;
    std::string message;
  };
  // Registering needs the terms to be agreed. The action must be exactly "register" or "login", so
  // both an unknown name and a different letter case are refused.
  const Case cases[] = {
      {"register", false, std::string(kTermsNotAccepted)},
      {"signup", true, std::string(kInvalidAccountAction)},
      {"Login", false, std::string(kInvalidAccountAction)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    auto account = client->Login(c.action, "new@example.com", "pass-word-1", c.agreed);
    ASSERT_FALSE(account);
    EXPECT_EQ(account.error().message, c.message);
  }
  // All three refusals happen before any /auth request is sent.
  EXPECT_EQ(service.count("", "/auth"), 0u);

  auto registered = client->Login("register", "new@example.com", "pass-word-1", true);
  ASSERT_TRUE(registered) << registered.error().message;
  EXPECT_EQ(registered->email, "new@example.com");
  // Signing in does not ask for the terms.
  auto again = client->Login("login", "new@example.com", "pass-word-1", false);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->id, registered->id);
}

TEST_F(ClientTest, SignInNeedsTheVault) {
  writeState();
  UnavailableVault off;
  client = make(options(), &off);
  ASSERT_TRUE(client->Initialize());
  auto account = client->Login("login", "a@example.com", "pass-word-1", false);
  ASSERT_FALSE(account);
  EXPECT_EQ(account.error().message, kEncryptionUnavailable);
  // The vault is checked before the login is sent, so no request reaches the service.
  EXPECT_EQ(service.count("", "/"), 0u);
  // Reset here so the client is gone before the local vault it was given goes out of scope at the
  // end of the test.
  client.reset();
}

TEST_F(ClientTest, RefusedOrIncompleteSignInStoresNothing) {
  writeState();
  open();
  auto refused = client->Login("login", "nobody@example.com", "pass-word-1", false);
  ASSERT_FALSE(refused);
  // An unknown account gives the service's 401 together with a non-empty message.
  EXPECT_EQ(refused.error().status, 401);
  EXPECT_THAT(refused.error().message, Not(IsEmpty()));

  // Each body is a 200 that lacks something a session needs: the token, an account, or an account
  // id. All three are treated as an incompatible service.
  for (const char* body : {R"({"account":{"id":"acct_x"}})", R"({"token":"t","account":null})",
                           R"({"token":"t","account":{"id":""}})"}) {
    SCOPED_TRACE(body);
    service.clearFaults();
    service.addFault(
        {.kind = Kind::Status, .pathPrefix = "/auth/login", .status = 200, .body = body});
    auto account = client->Login("login", "a@example.com", "pass-word-1", false);
    ASSERT_FALSE(account);
    EXPECT_EQ(account.error().message, kIncompatibleService);
  }
  // None of the failed logins wrote a session.
  EXPECT_TRUE(nlohmann::json::parse(readText(stateFile))["session"].is_null());
}

TEST_F(ClientTest, PendingUploadOfAnotherAccountKeepsItsSession) {
  std::string first = signIn("first@example.com");
  Ordered state = savedState();
  // A pending upload owned by the first account is planted in the state the next client reads.
  state["pending"] = {{"user", first}};
  client.reset();
  writeText(stateFile, state.dump());
  open();

  service.addAccount("second@example.com", std::string(kPassword));
  auto other = client->Login("login", "second@example.com", std::string(kPassword), false);
  ASSERT_FALSE(other);
  // A different account is refused while the upload is pending, and the first account's session
  // stays saved.
  EXPECT_EQ(other.error().message, kPendingBelongsToOther);
  EXPECT_EQ(savedState()["session"]["user"], first);
  auto me = client->Me();
  ASSERT_TRUE(me);
  EXPECT_EQ(me->account->id, first);
  EXPECT_TRUE(me->pending);

  // Signing out is refused locally while the upload is pending, so no logout request is sent.
  EXPECT_EQ(client->Logout().error().message, kCannotSignOutYet);
  EXPECT_EQ(service.count("POST", "/auth/logout"), 0u);
  // The account that started the upload may sign in again.
  auto same = client->Login("login", "first@example.com", std::string(kPassword), false);
  ASSERT_TRUE(same) << same.error().message;
}

TEST_F(ClientTest, SignOutThatCannotReachTheServiceKeepsTheSession) {
  std::string id = signIn();
  // Only the first logout attempt is dropped, and the second reaches the service normally.
  service.addFault({.kind = Kind::Drop, .pathPrefix = "/auth/logout", .times = 1});
  auto out = client->Logout();
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message, kCannotConnect);
  // A logout that fails to reach the service keeps the session both on disk and in use.
  EXPECT_EQ(savedState()["session"]["user"], id);
  ASSERT_TRUE(client->Me()->account);

  std::string token = service.tokenOf(id);
  ASSERT_TRUE(client->Logout());
  // The successful logout sends the session's token and then clears the saved session.
  EXPECT_EQ(service.requests().back().authorization, "Bearer " + token);
  EXPECT_TRUE(savedState()["session"].is_null());
  std::size_t asked = service.count("GET", "/me");
  auto me = client->Me();
  ASSERT_TRUE(me);
  EXPECT_FALSE(me->account);
  // Signed out, Me answers locally without any request.
  EXPECT_EQ(service.count("GET", "/me"), asked);
  // Signed out already: nothing to tell the service.
  ASSERT_TRUE(client->Logout());
  // Two logout requests in total: the dropped one and the successful one. The third call found no
  // session and sent nothing.
  EXPECT_EQ(service.count("POST", "/auth/logout"), 2u);
}

TEST_F(ClientTest, AnswerForASessionThatEndedMeanwhileIsDropped) {
  signIn();
  // The delay keeps the Me request open while the logout finishes.
  service.addFault({.kind = Kind::Delay, .pathPrefix = "/me", .delay = 500ms});
  auto me = std::async(std::launch::async, [&] { return client->Me(); });
  ASSERT_TRUE(eventually([&] { return service.count("GET", "/me") == 1; }));
  ASSERT_TRUE(client->Logout());
  auto answer = me.get();
  ASSERT_TRUE(answer) << answer.error().message;
  // The answer belongs to a session that has since ended, so it is discarded and Me reports signed
  // out instead of the old account.
  EXPECT_FALSE(answer->account);
}

TEST_F(ClientTest, PasswordChange) {
  writeState();
  open();
  EXPECT_EQ(client->ChangePassword("x", "y").error().message, kSignInFirst);
  signIn("pw@example.com");
  auto wrong = client->ChangePassword("not-the-password", "new-pass-word-2");
  ASSERT_FALSE(wrong);
  // A wrong current password gives the service's 403.
  EXPECT_EQ(wrong.error().status, 403);
  ASSERT_TRUE(client->ChangePassword(std::string(kPassword), "new-pass-word-2"));
  // The change request sends the current and new passwords under these exact keys.
  EXPECT_EQ(nlohmann::json::parse(service.requests().back().body),
            nlohmann::json({{"current_password", kPassword}, {"new_password", "new-pass-word-2"}}));
  // The new password works for a fresh login.
  EXPECT_TRUE(client->Login("login", "pw@example.com", "new-pass-word-2", false));
}

TEST_F(ClientTest, LedgerPagesAndTheirLimits) {
  writeState();
  open();
  auto signedOut = client->Ledger(0, 8);
  ASSERT_TRUE(signedOut);
  // Signed out, the ledger is an empty page with no cursor and a total of 0, returned without
  // asking the service.
  EXPECT_EQ(json::encode(*signedOut), R"({"ledger":[],"next_cursor":null,"total":0})");
  EXPECT_EQ(service.count("", "/ledger"), 0u);

  std::string id = signIn();
  for (int i = 1; i <= 10; ++i) {
    service.addLedgerEntry(id, {{"delta", i}, {"kind", "topup"}});
  }
  auto first = client->Ledger(0, 8);
  ASSERT_TRUE(first) << first.error().message;
  // Ten entries at a limit of 8 give a full first page, the total of 10, and a cursor for the next
  // page.
  EXPECT_EQ(first->ledger.size(), 8u);
  EXPECT_EQ(first->total, 10);
  ASSERT_TRUE(first->nextCursor);
  auto second = client->Ledger(*first->nextCursor, 8);
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(second->ledger.size(), 2u);
  // The second page holds the remaining 2 entries and has no further cursor.
  EXPECT_FALSE(second->nextCursor);
  ASSERT_TRUE(client->Ledger(120, 8));
  ASSERT_TRUE(client->Ledger(0, 100));
  ASSERT_TRUE(client->Ledger(0, 1));
  // A cursor of 0 sends no before parameter. Limits from 1 to 100 pass, as the first and last
  // calls show.
  EXPECT_THAT(
      paths("GET"),
      ElementsAre("/ledger?limit=8", "/ledger?limit=8&before=" + std::to_string(*first->nextCursor),
                  "/ledger?limit=8&before=120", "/ledger?limit=100", "/ledger?limit=1"));

  struct Case {
    std::int64_t before;
    std::int64_t limit;
    std::string_view message;
  };
  // Limits of 0, 101 and -8 are refused. A negative cursor is refused even when the limit is also
  // bad, so the cursor is checked first.
  const Case refused[] = {{0, 0, kInvalidLedgerLimit},
                          {0, 101, kInvalidLedgerLimit},
                          {0, -8, kInvalidLedgerLimit},
                          {-1, 8, kInvalidLedgerCursor},
                          {-1, 0, kInvalidLedgerCursor}};
  for (const Case& c : refused) {
    SCOPED_TRACE(std::to_string(c.before) + "/" + std::to_string(c.limit));
    EXPECT_EQ(client->Ledger(c.before, c.limit).error().message, c.message);
  }
  // Five GETs in total, none of them from the refused calls.
  EXPECT_EQ(service.count("GET", "/ledger"), 5u);
}

// Orders

RechargeTier tier(std::int64_t id, std::string amount, std::int64_t points, std::int64_t bonus = 0,
                  std::string currency = "CNY") {
  // Bonus points default to 0 and the currency to CNY, so most tiers below are yuan tiers.
  return {.id = id,
          .amount = std::move(amount),
          .points = points,
          .bonusPoints = bonus,
          .currency = std::move(currency)};
}

TEST_F(ClientTest, OrderRequestsAreCheckedInTheirOrder) {
  struct Case {
    const char* name;
    RechargeTier tier;
    std::string channel;
    std::string locale;
    std::string_view message;
  };
  const std::int64_t most = std::numeric_limits<std::int64_t>::max();
  // The cases show the order of checks: tier, then points, then channel, then the currency and
  // locale rules, and finally the session. The tier needs two decimal places, a non-zero id,
  // points and a non-negative bonus, and it is judged even when the channel is also bad. Points
  // plus bonus must stay within a limit and must not overflow. PayPal needs dollars before the
  // locale is looked at. A locale that trims and lowercases to "zh" or a "zh-" tag needs yuan, and
  // any other locale needs PayPal.
  const Case cases[] = {
      {"amount with one decimal", tier(1, "6.0", 600), "alipay", "zh-CN", kInvalidTier},
      {"amount with a comma", tier(1, "6,00", 600), "alipay", "zh-CN", kInvalidTier},
      {"tier id 0", tier(0, "6.00", 600), "alipay", "zh-CN", kInvalidTier},
      {"no points", tier(1, "6.00", 0), "alipay", "zh-CN", kInvalidTier},
      {"negative bonus", tier(1, "6.00", 600, -1), "alipay", "zh-CN", kInvalidTier},
      {"tier before channel", tier(1, "6.0", 600), "card", "zh-CN", kInvalidTier},
      {"points past the limit", tier(1, "6.00", 9'000'000'000'000'000, 1), "alipay", "zh-CN",
       kInvalidPoints},
      {"points that overflow", tier(1, "6.00", most, most), "alipay", "zh-CN", kInvalidPoints},
      {"unknown channel", tier(1, "6.00", 600), "card", "zh-CN", kInvalidChannel},
      {"channel in capitals", tier(1, "6.00", 600), "Alipay", "zh-CN", kInvalidChannel},
      {"PayPal in yuan, before the locale rule", tier(11, "1.00", 100), "paypal", "zh-CN",
       kPaypalNeedsDollars},
      {"PayPal with a Chinese interface", tier(11, "1.00", 100, 0, "USD"), "paypal", "zh-CN",
       kChineseNeedsYuan},
      {"locale trimmed and in any case", tier(11, "1.00", 100, 0, "USD"), "paypal", " ZH\t",
       kChineseNeedsYuan},
      {"WeChat with an English interface", tier(1, "6.00", 600), "wechat", "en-US",
       kOthersNeedPaypal},
      {"\"zhx\" is not Chinese", tier(1, "6.00", 600), "alipay", "zhx", kOthersNeedPaypal},
      {"signed out", tier(1, "6.00", 600), "alipay", "zh-CN", kSignInFirst},
  };
  writeState();
  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto order = client->CreateTierOrder(c.tier, c.channel, c.locale);
    ASSERT_FALSE(order);
    EXPECT_EQ(order.error().message, c.message);
  }
  // None of the refusals sent anything to /orders.
  EXPECT_EQ(service.count("", "/orders"), 0u);

  signIn();
  auto alipay = client->CreateTierOrder(tier(2, "30.00", 3000, 300), "alipay", "zh-TW");
  ASSERT_TRUE(alipay) << alipay.error().message;
  // The expected points are points plus bonus: 3000 + 300 = 3300. The body carries the interface
  // locale and no currency.
  EXPECT_EQ(alipay->points, 3300);
  EXPECT_EQ(nlohmann::json::parse(service.requests().back().body),
            nlohmann::json({{"channel", "alipay"},
                            {"tier_id", 2},
                            {"expected_amount", "30.00"},
                            {"expected_points", 3300},
                            {"ui_locale", "zh-TW"}}));
  auto paypal = client->CreateTierOrder(tier(12, "5.00", 500, 50, "USD"), "paypal", "");
  ASSERT_TRUE(paypal) << paypal.error().message;
  EXPECT_EQ(paypal->currency, "USD");
  // A PayPal order sends the expected currency and no locale, here with an empty locale. Its
  // points are 500 + 50 = 550.
  EXPECT_EQ(nlohmann::json::parse(service.requests().back().body),
            nlohmann::json({{"channel", "paypal"},
                            {"tier_id", 12},
                            {"expected_amount", "5.00"},
                            {"expected_points", 550},
                            {"expected_currency", "USD"}}));
  EXPECT_EQ(service.orderCount(), 2u);
}

TEST_F(ClientTest, CreationWhoseAnswerWasLostIsLookedUpInsteadOfRepeated) {
  struct Case {
    const char* name;
    std::vector<Fault> faults;
    std::string_view message;  // empty: the created order is found
    std::size_t orders;
  };
  // Each case loses or fails the creation answer in a different way. A late or cut answer leads
  // the client to find the order in its pending list. A 502 with no order created, or a pending
  // list it cannot reach, gives an error instead of a second POST.
  const Case cases[] = {
      {"answer too late",
       {{.kind = Kind::Delay, .method = "POST", .delay = 3s, .times = 1}},
       "",
       1},
      {"connection cut after creating",
       {{.kind = Kind::Trickle, .method = "POST", .delay = 100ms, .times = 1}},
       "",
       1},
      {"service failure, nothing created",
       {{.kind = Kind::Status, .method = "POST", .status = 502, .times = 1}},
       kCreatedOrderNotFound,
       0},
      {"pending list unreachable",
       {{.kind = Kind::Status, .method = "POST", .status = 500, .times = 1},
        {.kind = Kind::Drop, .pathPrefix = "/orders?state=pending"}},
       kCreationUnconfirmed,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh service per case keeps the order counts at zero, and the client reaches it through
    // the variable set just after.
    standin::Service local;
    local.start();
    serviceUrl.set(local.url());
    client.reset();
    fs::remove(stateFile);
    writeState();
    // Short enough to wait for, long enough for the answers that do come on a busy machine.
    open(1s);
    local.addAccount("buyer@example.com", std::string(kPassword));
    ASSERT_TRUE(client->Login("login", "buyer@example.com", std::string(kPassword), false));
    for (Fault fault : c.faults) {
      // Faults without a path apply to /orders. The drop fault names its own prefix so it hits
      // only the pending-list lookup.
      if (fault.pathPrefix.empty()) fault.pathPrefix = "/orders";
      local.addFault(fault);
    }
    auto order = client->CreateTierOrder(tier(3, "98.00", 10000, 1500), "alipay", "zh-CN");
    EXPECT_EQ(local.count("POST", "/orders"), 1u);
    // Whatever the outcome, the creation is posted exactly once and followed by one lookup of
    // pending orders.
    EXPECT_EQ(local.count("GET", "/orders?state=pending"), 1u);
    EXPECT_EQ(local.orderCount(), c.orders);
    if (!c.message.empty()) {
      ASSERT_FALSE(order);
      EXPECT_EQ(order.error().message, c.message);
      continue;
    }
    ASSERT_TRUE(order) << order.error().message;
    // The recovered order carries 10000 + 1500 = 11500 points and is still pending.
    EXPECT_EQ(order->points, 11500);
    EXPECT_EQ(order->state, "pending");
    EXPECT_EQ(local.order(order->id)["id"], order->id);
  }
}

TEST_F(ClientTest, RefusedCreationIsReturnedUnchanged) {
  signIn();
  service.addFault({.kind = Kind::Status,
                    .pathPrefix = "/orders",
                    .method = "POST",
                    .status = 409,
                    .body = R"({"error":"价格已更新，请刷新后重试"})"});
  auto order = client->CreateTierOrder(tier(1, "6.00", 600), "alipay", "zh-CN");
  ASSERT_FALSE(order);
  // A refusal keeps the service's own error text and status, 409 here.
  EXPECT_EQ(order.error().message, "价格已更新，请刷新后重试");
  EXPECT_EQ(order.error().status, 409);
  // A refusal is not followed by a pending-order lookup.
  EXPECT_EQ(service.count("GET", "/orders"), 0u);

  service.clearFaults();
  // The stand-in's own refusal of a price that no longer holds.
  auto stale = client->CreateTierOrder(tier(1, "7.00", 600), "alipay", "zh-CN");
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().status, 409);
  EXPECT_EQ(service.count("GET", "/orders"), 0u);
}

TEST_F(ClientTest, CreationAnswerWithoutAnOrderIdIsReported) {
  signIn();
  // Each body is a 200 without a usable order id: no order, a null order that still has a code, or
  // an empty id.
  for (const char* body : {"{}", R"({"order":null,"qr_code":"weixin://x"})",
                           R"({"order":{"id":"","state":"pending"}})"}) {
    SCOPED_TRACE(body);
    service.clearFaults();
    service.addFault({.kind = Kind::Status,
                      .pathPrefix = "/orders",
                      .method = "POST",
                      .status = 200,
                      .body = body});
    auto order = client->CreateTierOrder(tier(1, "6.00", 600), "alipay", "zh-CN");
    ASSERT_FALSE(order);
    EXPECT_EQ(order.error().message, kCreationAnswerBroken);
  }
}

TEST_F(ClientTest, OneCreationAtATime) {
  std::string id = signIn();
  // The 700 ms delay on the first creation keeps it open while the other calls below are made.
  service.addFault(
      {.kind = Kind::Delay, .pathPrefix = "/orders", .method = "POST", .delay = 700ms, .times = 1});
  auto first = std::async(std::launch::async, [&] {
    return client->CreateTierOrder(tier(1, "6.00", 600), "alipay", "zh-CN");
  });
  ASSERT_TRUE(eventually([&] { return service.count("POST", "/orders") == 1; }));
  auto second = client->CreateTierOrder(tier(1, "6.00", 600), "wechat", "zh-CN");
  ASSERT_FALSE(second);
  // A second creation is refused while the first is still in progress.
  EXPECT_EQ(second.error().message, kOrderBeingCreated);
  // A creation in progress also holds the session.
  EXPECT_EQ(
      client->Login("login", "reader@example.com", std::string(kPassword), false).error().message,
      kSubmitting);
  // While an order is being created, both a new login and a logout are refused.
  EXPECT_EQ(client->Logout().error().message, kCannotSignOutYet);

  auto created = first.get();
  ASSERT_TRUE(created) << created.error().message;
  // The refused calls sent no POST of their own.
  EXPECT_EQ(service.count("POST", "/orders"), 1u);
  auto after = client->CreateTierOrder(tier(1, "6.00", 600), "wechat", "zh-CN");
  ASSERT_TRUE(after) << after.error().message;
  // Once the first creation is done, another succeeds, and the session has not changed.
  EXPECT_EQ(service.orderCount(), 2u);
  EXPECT_EQ(savedState()["session"]["user"], id);
}

TEST_F(ClientTest, OrdersListsDetailsAndActions) {
  writeState();
  open();
  const std::string someId(32, 'a');
  // Signed out, the order list is empty and pricing is absent, while detail and payment actions
  // ask the user to sign in first.
  EXPECT_THAT(*client->Orders(""), IsEmpty());
  EXPECT_EQ(*client->OrderPricing(), std::nullopt);
  EXPECT_EQ(client->OrderDetail(someId).error().message, kSignInFirst);
  EXPECT_EQ(client->Payment(someId, "query").error().message, kSignInFirst);
  // None of these signed-out calls reached /orders.
  EXPECT_EQ(service.count("", "/orders"), 0u);

  signIn();
  auto pricing = client->OrderPricing();
  ASSERT_TRUE(pricing && *pricing);
  ASSERT_EQ((*pricing)->regions.size(), 2u);
  EXPECT_EQ((*pricing)->regions[0].region, "zh");
  EXPECT_THAT((*pricing)->regions[0].dialogHtml, Not(IsEmpty()));

  auto made = client->CreateTierOrder(tier(1, "6.00", 600), "wechat", "zh-CN");
  ASSERT_TRUE(made) << made.error().message;
  // A WeChat order comes back with both a payment code and its image.
  EXPECT_TRUE(made->qrCode);
  EXPECT_TRUE(made->qrImage);
  const std::string& id = made->id;

  // An unknown state filter, an id of the wrong form, and an id one character longer than the 32
  // the service uses are all refused.
  EXPECT_EQ(client->Orders("bogus").error().message, kInvalidOrderState);
  EXPECT_EQ(client->OrderDetail("ABC").error().message, kInvalidOrderId);
  EXPECT_EQ(client->OrderDetail(id + "0").error().message, kInvalidOrderId);
  EXPECT_EQ(client->Payment(id, "pay").error().message, kInvalidOrderAction);
  // An unknown action, and a known action with a malformed id, both give kInvalidOrderAction.
  EXPECT_EQ(client->Payment("XYZ", "query").error().message, kInvalidOrderAction);

  auto all = client->Orders("");
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ((*all)[0].id, id);
  EXPECT_THAT(*client->Orders("paid"), IsEmpty());
  auto detail = client->OrderDetail(id);
  ASSERT_TRUE(detail && *detail);
  EXPECT_EQ((*detail)->points, 600);
  // The detail answer for this order carries no payment code.
  EXPECT_FALSE((*detail)->qrCode);

  auto queried = client->Payment(id, "query");
  ASSERT_TRUE(queried && *queried);
  // A query is a GET without a body.
  EXPECT_EQ(service.requests().back().method, "GET");
  EXPECT_EQ(service.requests().back().body, "");
  auto closed = client->Payment(id, "close");
  ASSERT_TRUE(closed && *closed);
  EXPECT_EQ((*closed)->state, "closed");
  EXPECT_EQ(service.requests().back().method, "POST");
  EXPECT_EQ(service.requests().back().path, "/orders/" + id + "/close");
  // A close is a POST to the order's close path with an empty JSON object as its body.
  EXPECT_EQ(service.requests().back().body, "{}");
  // The GETs in order: pricing, the full list, the paid filter, the detail, and the query of the
  // same order.
  EXPECT_THAT(paths("GET"), ElementsAre("/orders/pricing", "/orders", "/orders?state=paid",
                                        "/orders/" + id, "/orders/" + id));

  // A code without an order makes an order of the id alone; nothing at all makes no order.
  service.addFault({.kind = Kind::Status,
                    .pathPrefix = "/orders/" + id + "/code",
                    .status = 200,
                    .body = R"({"order":null,"qr_code":"weixin://pay"})",
                    .times = 1});
  // The code answer has a null order, so the client builds one from the id and the code alone,
  // leaving the state empty.
  auto coded = client->Payment(id, "code");
  ASSERT_TRUE(coded && *coded);
  EXPECT_EQ((*coded)->id, id);
  EXPECT_EQ((*coded)->qrCode, "weixin://pay");
  EXPECT_EQ((*coded)->state, "");
  service.addFault({.kind = Kind::Status,
                    .pathPrefix = "/orders/" + id + "/refresh",
                    .status = 200,
                    .body = "{}",
                    .times = 1});
  auto nothing = client->Payment(id, "refresh");
  ASSERT_TRUE(nothing);
  // An answer with neither an order nor a code gives success with no order.
  EXPECT_EQ(*nothing, std::nullopt);
}

// Records

TEST(RecordsTest, ServiceRecordsRoundTripInTheirKeyOrder) {
  // A full order goes through decode and encode unchanged, including field order.
  const std::string order =
      R"({"id":"0123456789abcdef0123456789abcdef","channel":"alipay","currency":"CNY",)"
      R"("amount":"6.00","points":600,"state":"pending","trade_no":"2026","created_at":1700000000,)"
      R"("expires_at":"2026-01-01 10:00:00","payment_method":"page_qr","environment":"sandbox",)"
      R"("confirmation_timed_out":true,"qr_code":"c","qr_image":"data:image/png;base64,AA==",)"
      R"("checkout_url":"https://x/gateway.do","qr_pay_mode":"4","qrcode_width":200})";
  EXPECT_EQ(roundTrip<PaymentOrder>(order), order);
  // Empty optional parts are left out; an unknown trade number is null.
  EXPECT_EQ(roundTrip<PaymentOrder>(R"({"id":"a","qr_code":"","extra":1})"),
            R"({"id":"a","channel":"","currency":"","amount":"","points":0,"state":"",)"
            R"("trade_no":null,"created_at":0,"expires_at":"","payment_method":"",)"
            R"("environment":"","confirmation_timed_out":false,"qr_code":""})");

  const std::string pricing =
      R"({"regions":[{"region":"zh","currency":"CNY","channels":["alipay","wechat"],)"
      R"("tiers":[{"id":1,"amount":"6.00","points":600,"bonus_points":0,"currency":"CNY"}],)"
      R"("dialog_html":"<p>x</p>"},{"region":"intl","currency":"USD","channels":[],)"
      R"("tiers":[{"id":2,"amount":"1.00","points":100,"bonus_points":5}]}]})";
  // A tier without a currency stays without one after the round trip.
  EXPECT_EQ(roundTrip<OrderPricing>(pricing), pricing);

  const std::string ledger =
      R"({"ledger":[{"delta":-10,"kind":"page_charge","business_key":"task:1:2",)"
      R"("original_key":null,"created_at":"2026-01-01","title":"T","page_no":2,"charge_count":1},)"
      R"({"delta":600,"kind":"topup","business_key":"alipay:ab","original_key":"k",)"
      R"("created_at":"2026-01-02"}],"next_cursor":7,"total":2})";
  // The second ledger entry lacks the page fields, and they stay absent.
  EXPECT_EQ(roundTrip<LedgerPage>(ledger), ledger);

  const std::string state =
      R"({"endpoint":"http://e","session":{"user":"u","secret":"c2VjcmV0"},)"
      R"("bindings":{"12":{"book":"b","user":"u"}},"pending":{"user":"u"},"hello_sent":true})";
  // The state file's record keeps its field order through the round trip.
  EXPECT_EQ(roundTrip<clientDiskState>(state), state);
  // A fractional number where an integer is expected gives an error naming the field.
  EXPECT_EQ(roundTrip<PaymentOrder>(R"({"points":1.5})"),
            "points: expected an integer, found a fractional number");
}

// Checkout links

TEST(CheckoutLinkTest, OnlyTheProvidersCheckoutPagesPass) {
  const CheckoutHosts hosts{.paypal = "www.paypal.com",
                            .paypalSandbox = "www.sandbox.paypal.com",
                            .alipay = "openapi.alipay.com",
                            .alipaySandbox = "openapi-sandbox.dl.alipaydev.com"};
  struct Case {
    const char* name;
    std::string channel;
    std::string environment;
    std::string link;
    std::optional<std::string> opened;
  };
  const std::string paypal = "https://www.paypal.com/checkoutnow?token=7AB12345CD";
  const std::string alipay =
      "https://openapi.alipay.com/gateway.do?method=alipay.trade.page.pay&sign=c2ln%2B";
  // A link passes only on the channel's own host for the order's environment, and an empty
  // environment is treated as live. It needs an https scheme, an exact host in lower case, no
  // port, no user part, no fragment, no white space and the exact path. PayPal links need exactly
  // one token without lower-case letters and within a length limit. Alipay links need a first
  // method of alipay.trade.page.pay and a non-empty sign. An accepted link is written out in
  // normal form, with a lower-case scheme and an unescaped path.
  const Case cases[] = {
      {"PayPal", "paypal", "live", paypal, paypal},
      {"PayPal sandbox", "paypal", "sandbox",
       "https://www.sandbox.paypal.com/checkoutnow?token=EC1&useraction=commit",
       "https://www.sandbox.paypal.com/checkoutnow?token=EC1&useraction=commit"},
      {"scheme in capitals and an escaped path are written out again", "paypal", "",
       "HTTPS://www.paypal.com/%63heckoutnow?token=A1",
       "https://www.paypal.com/checkoutnow?token=A1"},
      {"sandbox host for a live order", "paypal", "live",
       "https://www.sandbox.paypal.com/checkoutnow?token=A1", std::nullopt},
      {"live host for a sandbox order", "paypal", "sandbox", paypal, std::nullopt},
      {"two tokens", "paypal", "", paypal + "&token=B2", std::nullopt},
      {"lower-case token", "paypal", "", "https://www.paypal.com/checkoutnow?token=7ab1",
       std::nullopt},
      {"token too long", "paypal", "",
       "https://www.paypal.com/checkoutnow?token=" + std::string(37, 'A'), std::nullopt},
      {"no token", "paypal", "", "https://www.paypal.com/checkoutnow?to=A1", std::nullopt},
      {"another host", "paypal", "", "https://www.paypal.com.evil.example/checkoutnow?token=A1",
       std::nullopt},
      {"host in capitals", "paypal", "", "https://WWW.PAYPAL.COM/checkoutnow?token=A1",
       std::nullopt},
      {"explicit port", "paypal", "", "https://www.paypal.com:443/checkoutnow?token=A1",
       std::nullopt},
      {"plain http", "paypal", "", "http://www.paypal.com/checkoutnow?token=A1", std::nullopt},
      {"user information", "paypal", "", "https://me@www.paypal.com/checkoutnow?token=A1",
       std::nullopt},
      {"user information hiding the host", "paypal", "",
       "https://www.paypal.com@evil.example/checkoutnow?token=A1", std::nullopt},
      {"fragment", "paypal", "", paypal + "#x", std::nullopt},
      {"empty fragment", "paypal", "", paypal + "#", std::nullopt},
      {"another path", "paypal", "", "https://www.paypal.com/checkoutnow/x?token=A1", std::nullopt},
      {"white space", "paypal", "", "https://www.paypal.com/checkoutnow?token=A1 B", std::nullopt},
      {"line break", "paypal", "", "https://www.paypal.com/checkoutnow?token=A1\n", std::nullopt},
      {"not a URL", "paypal", "", "checkout", std::nullopt},
      {"empty", "paypal", "", "", std::nullopt},
      {"Alipay", "alipay", "live", alipay, alipay},
      {"Alipay sandbox", "alipay", "sandbox",
       "https://openapi-sandbox.dl.alipaydev.com/gateway.do?sign=x&method=alipay.trade.page.pay",
       "https://openapi-sandbox.dl.alipaydev.com/gateway.do?sign=x&method=alipay.trade.page.pay"},
      {"Alipay: first method counts", "alipay", "",
       "https://openapi.alipay.com/gateway.do?method=x&method=alipay.trade.page.pay&sign=s",
       std::nullopt},
      {"Alipay: another method", "alipay", "",
       "https://openapi.alipay.com/gateway.do?method=alipay.trade.refund&sign=s", std::nullopt},
      {"Alipay: empty sign", "alipay", "",
       "https://openapi.alipay.com/gateway.do?method=alipay.trade.page.pay&sign=", std::nullopt},
      {"Alipay: no sign", "alipay", "",
       "https://openapi.alipay.com/gateway.do?method=alipay.trade.page.pay", std::nullopt},
      {"Alipay: another path", "alipay", "",
       "https://openapi.alipay.com/gateway?method=alipay.trade.page.pay&sign=s", std::nullopt},
      {"Alipay link on a PayPal order", "paypal", "", alipay, std::nullopt},
      {"WeChat has no checkout page", "wechat", "", paypal, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the channel, environment and link are set, so the check rests on these three fields
    // alone.
    PaymentOrder order{.channel = c.channel, .environment = c.environment, .checkoutUrl = c.link};
    EXPECT_EQ(checkoutLink(order, hosts), c.opened);
  }
}

TEST_F(ClientTest, CheckoutOpensOnlyAPendingOrdersProviderPage) {
  signIn("payer@example.com");
  // Created with the service's sandbox environment, the PayPal link points at the sandbox host.
  auto paypal = client->CreateTierOrder(tier(11, "1.00", 100, 0, "USD"), "paypal", "en-US");
  ASSERT_TRUE(paypal) << paypal.error().message;
  auto result = client->Payment(paypal->id, "open-checkout");
  ASSERT_TRUE(result && *result) << result.error().message;
  EXPECT_EQ((*result)->id, paypal->id);
  // The checked link is handed to the browser callback unchanged, and the call returns the order.
  EXPECT_THAT(opened, ElementsAre(paypal->checkoutUrl));
  EXPECT_THAT(paypal->checkoutUrl, ::testing::StartsWith("https://www.sandbox.paypal.com/"));

  auto alipay = client->CreateTierOrder(tier(1, "6.00", 600), "alipay", "zh-CN");
  ASSERT_TRUE(alipay) << alipay.error().message;
  ASSERT_TRUE(client->Payment(alipay->id, "open-checkout"));
  EXPECT_THAT(opened, ElementsAre(paypal->checkoutUrl, alipay->checkoutUrl));

  // Without a link on the order, the payment code request supplies one.
  nlohmann::json withoutLink = service.order(alipay->id);
  // The order detail is answered once with the link removed.
  withoutLink.erase("checkout_url");
  service.addFault({.kind = Kind::Status,
                    .pathPrefix = "/orders/" + alipay->id,
                    .method = "GET",
                    .status = 200,
                    .body = nlohmann::json({{"order", withoutLink}}).dump(),
                    .times = 1});
  ASSERT_TRUE(client->Payment(alipay->id, "open-checkout"));
  // Lacking a link, the client asks for a payment code and opens the link that answer carries.
  EXPECT_EQ(service.count("POST", "/orders/" + alipay->id + "/code"), 1u);
  EXPECT_EQ(opened.size(), 3u);

  // A link that fails the check, and a paid order, open nothing.
  nlohmann::json doubled = service.order(paypal->id);
  // A second token fails the link check.
  doubled["checkout_url"] = doubled["checkout_url"].get<std::string>() + "&token=B2";
  service.addFault({.kind = Kind::Status,
                    .pathPrefix = "/orders/" + paypal->id,
                    .method = "GET",
                    .status = 200,
                    .body = nlohmann::json({{"order", doubled}}).dump(),
                    .times = 1});
  EXPECT_EQ(client->Payment(paypal->id, "open-checkout").error().message, kCheckoutUnavailable);
  service.setOrderState(paypal->id, "paid");
  // A paid order no longer opens its checkout.
  EXPECT_EQ(client->Payment(paypal->id, "open-checkout").error().message, kCheckoutUnavailable);
  auto wechat = client->CreateTierOrder(tier(1, "6.00", 600), "wechat", "zh-CN");
  ASSERT_TRUE(wechat);
  EXPECT_EQ(client->Payment(wechat->id, "open-checkout").error().message, kCheckoutUnavailable);
  // None of the three refusals reached the browser callback.
  EXPECT_EQ(opened.size(), 3u);

  // The browser's failure is the call's.
  openAnswer = fail("no browser");
  // A failure from the browser callback is returned as the call's own error.
  EXPECT_EQ(client->Payment(alipay->id, "open-checkout").error().message, "no browser");
}

}  // namespace
}  // namespace vellora::translation
