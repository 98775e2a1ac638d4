#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

// A stand-in for the translation service: every path, method, record and status the client speaks,
// with its state in memory, and switches that make it misbehave the ways a real network does.
namespace vellora::standin {

// The payment providers' checkout hosts the host program expects in checkout links.
inline constexpr std::string_view kPayPalLiveHost = "www.paypal.com";
inline constexpr std::string_view kPayPalSandboxHost = "www.sandbox.paypal.com";
inline constexpr std::string_view kAlipayLiveHost = "openapi.alipay.com";
inline constexpr std::string_view kAlipaySandboxHost = "openapi-sandbox.dl.alipaydev.com";

// Points charged for each translated page.
inline constexpr long long kPagePrice = 10;
// The largest request body accepted by default: the client's own upload ceiling.
inline constexpr std::size_t kDefaultBodyLimit = std::size_t{512} << 20;

// A misbehaviour for requests whose path (after "/v1", query included) starts with `pathPrefix`
// (empty: every path) and, when `method` is non-empty, whose method is that one.
struct Fault {
  enum class Kind {
    Delay,     // handle the request as usual, then wait `delay` before answering
    Trickle,   // answer as usual, but send the body a byte at a time, `delay` between bytes
    Status,    // answer `status` with `body` (may be empty or not JSON) without handling
    NotJson,   // answer 200 with a body that is not JSON
    Mode,      // answer as usual with "mode" set to `mode` in the envelope
    Redirect,  // answer 302 to the same path on the same server
    Drop,      // close the connection without an answer
    Huge,      // answer 200 with a valid-looking body of `size` bytes
  };
  Kind kind = Kind::Status;
  std::string pathPrefix;
  std::string method;
  int status = 503;
  std::string body;
  std::string mode = "test";
  std::chrono::milliseconds delay{0};
  std::size_t size = 0;
  int times = -1;  // how many matching requests it applies to; -1 for all
};

// A request as the stand-in received it.
struct Request {
  std::string method;
  std::string path;  // after "/v1", with the query
  std::string authorization;
  std::string contentType;
  std::string accept;
  std::string body;
};

class Service {
 public:
  Service();
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Listens on 127.0.0.1 (`port` 0: a free one) on a thread of its own; throws when it cannot.
  void start(int port = 0);
  void stop();
  int port() const;
  std::string url() const;  // "http://127.0.0.1:<port>", no trailing slash

  void addFault(Fault fault);
  void clearFaults();

  std::vector<Request> requests() const;
  // How many requests had this method (empty: any) and a path starting with `pathPrefix`.
  std::size_t count(const std::string& method, const std::string& pathPrefix) const;

  // Bodies larger than this are refused with 413 (before reading them when set before `start`).
  void setBodyLimit(std::size_t bytes);

  // State for tests. Accounts registered through "/auth/register" are the same kind of account.
  // An account added here is signed in once, so `tokenOf` gives a usable token at once.
  std::string addAccount(const std::string& email, const std::string& password,
                         long long balance = 0);            // returns the account id
  std::string tokenOf(const std::string& accountId) const;  // the newest live token, or ""
  // Appends to the account's ledger (it becomes the newest entry, with the next sequence number
  // as "id" and "created_at" now when absent); the balance is left as it is.
  void addLedgerEntry(const std::string& accountId, const nlohmann::json& entry);
  void setPricing(const nlohmann::json& pricing);          // the "pricing" value answered
  nlohmann::json order(const std::string& orderId) const;  // null when unknown
  // Paying ("paid") credits the order's points once, with a "topup" ledger entry; "closed" and
  // "pending" only set the state. Throws std::invalid_argument for an unknown order or state.
  void setOrderState(const std::string& orderId, const std::string& state);
  std::size_t orderCount() const;
  // Advances every running translation task by one page (tasks also advance by themselves as they
  // are polled).
  //
  // One step of a task that is "queued" or "running" and not paused: when the account holds at
  // least kPagePrice points, one page is translated and charged ("page_charge" entry) and the task
  // is "running", or "succeeded" after its last page; otherwise it waits as "queued" with
  // "pause_reason" "INSUFFICIENT_POINTS" until "/tasks/{id}/continue". Every GET "/tasks" steps
  // the caller's tasks before answering; GET "/tasks/{id}" only reads.
  void advanceTasks();
  // The message gets the next sequence number as "id", and "created_at" now, "read" false, "title"
  // and "body" empty when absent.
  void addMessage(const std::string& accountId, const nlohmann::json& message);
  void setVersion(const nlohmann::json& version);  // the update record answered
  // Answers a support ticket (status "replied"); throws std::invalid_argument when unknown.
  void replySupport(const std::string& ticketId, const std::string& reply);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};

}  // namespace vellora::standin
