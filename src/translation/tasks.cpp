#include <unistd.h>

#include "common/files.h"
#include "common/random.h"
#include "translation/client.h"

namespace vellora::translation {
namespace {

struct AccountAnswer {
  std::optional<Account> account;
};

void decode(json::Decoder& decoder, const json::Value& value, AccountAnswer& answer) {
  if (!decoder.object(value)) return;
  decoder.field(value, "account", answer.account);
}

struct TasksAnswer {
  std::vector<TranslationTask> tasks;
};

void decode(json::Decoder& decoder, const json::Value& value, TasksAnswer& answer) {
  if (!decoder.object(value)) return;
  decoder.field(value, "tasks", answer.tasks);
}

struct CreatedAnswer {
  std::int64_t id = 0;
};

void decode(json::Decoder& decoder, const json::Value& value, CreatedAnswer& answer) {
  if (!decoder.object(value)) return;
  decoder.field(value, "id", answer.id);
}

struct ResultAnswer {
  std::string bookId;
  std::string mode;
  std::vector<library::TaskResultPage> pages;
};

void decode(json::Decoder& decoder, const json::Value& value, ResultAnswer& answer) {
  if (!decoder.object(value)) return;
  decoder.field(value, "book_id", answer.bookId);
  decoder.field(value, "mode", answer.mode);
  decoder.field(value, "pages", answer.pages);
}

// Refusals after which the same upload can never succeed: a malformed request, too few points,
// too large a body.
bool isFinalRefusal(int status) { return status == 400 || status == 402 || status == 413; }

// The service refused the session itself, rather than failing to answer.
bool refusesSession(const Status& sent) { return !sent && sent.error().status == 401; }

// Runs `action` when the scope ends, however it ends.
template <class Action>
class AtExit {
 public:
  explicit AtExit(Action action) : action_(std::move(action)) {}
  ~AtExit() { action_(); }
  AtExit(const AtExit&) = delete;
  AtExit& operator=(const AtExit&) = delete;

 private:
  Action action_;
};

}  // namespace

std::string Client::pendingFile() const { return joinPath(root, kPendingFileName); }

Status Client::uploadAllowedLocked() const {
  if (uploading || creatingOrder) return fail(std::string(kSubmitting));
  if (state.pending) return fail(std::string(kPendingUnconfirmed));
  return {};
}

TranslationState Client::localStateLocked() const {
  return TranslationState{.endpoint = state.endpoint,
                          .pending = state.pending.has_value(),
                          .uploading = uploading,
                          .error = lastUploadError};
}

std::string Client::lastUploadErrorOr(std::string_view text) const {
  return lastUploadError.empty() ? std::string(text) : lastUploadError;
}

void Client::forgetAccountLocked() {
  lastUploadError.clear();
  knownAccount.reset();
  knownTasks.clear();
}

std::vector<TranslationTask> Client::decorateTasksLocked(std::vector<TranslationTask> tasks,
                                                         const std::string& user) const {
  for (TranslationTask& task : tasks) {
    auto binding = state.bindings.find(std::to_string(task.id));
    task.canDownload = binding != state.bindings.end() && binding->second.user == user &&
                       library.HasBook(task.bookId);
  }
  return tasks;
}

Result<TranslationState> Client::Submit(const std::string& bookId,
                                        const std::string& sourceLanguage,
                                        const std::string& targetLanguage) {
  std::string user;
  std::string endpoint;
  std::string token;
  {
    std::lock_guard lock(mu);
    if (auto allowed = uploadAllowedLocked(); !allowed) return std::unexpected(allowed.error());
    auto held = tokenLocked();
    if (!held) return std::unexpected(held.error());
    token = std::move(*held);
    user = state.session->user;
    endpoint = state.endpoint;
  }

  auto meta = library.GetBookMeta(bookId);
  if (!meta) return std::unexpected(meta.error());
  std::vector<std::string> files = meta->Pages;
  if (files.empty()) {
    if (meta->Format != "PDF") return fail(std::string(kUnsupportedWork));
    files.push_back(meta->Source);
  }
  if (files.size() > kMaxUploadFiles) return fail(std::string(kTooManyPages));
  if (auto fits = assertUploadSize(files); !fits) return std::unexpected(fits.error());

  {
    std::lock_guard lock(mu);
    // Another submission, an order or a sign-in may have got in while the lock was free.
    if (auto allowed = uploadAllowedLocked(); !allowed) return std::unexpected(allowed.error());
    if (!state.session || state.session->user != user) return fail(std::string(kSignInFirst));
    // A file left by an upload the service refused belongs to no mark: it must never be taken for
    // this submission's, nor sent by a retry of it.
    ::unlink(pendingFile().c_str());
    lastUploadError.clear();
    state.pending = pendingState{.user = user};
    uploading = true;
    if (auto saved = saveLocked(); !saved) {
      // Not on disk, so not in effect either: nothing was prepared that could be retried.
      state.pending.reset();
      uploading = false;
      return std::unexpected(saved.error());
    }
  }
  {
    std::lock_guard lock(workerMu);
    uploadThread = std::jthread(
        [this, work = UploadWork{.bookId = meta->ID,
                                 .title = meta->Title,
                                 .sourceLanguage = sourceLanguage,
                                 .targetLanguage = targetLanguage,
                                 .files = std::move(files)}](std::stop_token stop) mutable {
          prepareAndSend(std::move(work), std::move(stop));
        });
  }

  TranslationState answer{.endpoint = endpoint, .pending = true, .uploading = true};
  AccountAnswer me;
  if (auto sent = requestJSON(endpoint, "/me", std::nullopt, token, {}, &me); !sent) {
    answer.error = sent.error().message;
  } else {
    answer.account = std::move(me.account);
  }
  return answer;
}

void Client::prepareAndSend(UploadWork work, std::stop_token stop) {
  AtExit done([this] {
    std::lock_guard lock(mu);
    uploading = false;
  });
  const std::string path = pendingFile();
  pendingUploadPayload header{.requestId = newUuid(),
                              .bookId = std::move(work.bookId),
                              .title = std::move(work.title),
                              .sourceLanguage = std::move(work.sourceLanguage),
                              .targetLanguage = std::move(work.targetLanguage)};
  Status written = makeDirectories(root);
  if (written) written = writePendingUpload(path, header, work.files, stop);
  if (!written) return failPrepare(path, written.error());
  {
    std::lock_guard lock(mu);
    lastUploadError.clear();
  }
  if (auto sent = sendPending(std::move(stop)); !sent) failPrepare(path, sent.error());
}

void Client::failPrepare(const std::string& pendingPath, const Error& error) {
  bool prepared = exists(pendingPath);
  std::lock_guard lock(mu);
  lastUploadError = error.message;
  if (prepared) return;  // the user confirms with a retry
  // Nothing was stored that could be retried.
  state.pending.reset();
  (void)saveLocked();
}

Status Client::sendPending(std::stop_token stop) {
  std::string endpoint;
  std::string token;
  std::string user;
  {
    std::lock_guard lock(mu);
    if (!state.pending || !state.session || state.pending->user != state.session->user) {
      return fail(std::string(kNothingPendingForAccount));
    }
    endpoint = state.endpoint;
    auto held = tokenLocked();
    if (!held) return std::unexpected(held.error());
    token = std::move(*held);
    user = state.session->user;
  }

  const std::string path = pendingFile();
  auto upload = PendingUpload::open(path);
  if (!upload) {
    // A mark whose upload is gone or cannot be read can never be confirmed, and would block
    // submission and sign-out for good.
    bool gone = !exists(path);
    if (!gone) {
      if (auto moved = setAside(path); !moved) return moved;
    }
    {
      std::lock_guard lock(mu);
      state.pending.reset();
      (void)saveLocked();
    }
    if (gone) return std::unexpected(upload.error());
    return fail(std::string(kDamagedPendingUpload));
  }

  auto created = sendUpload(endpoint, token, *upload, std::move(stop));
  if (!created) {
    if (isFinalRefusal(created.error().status)) {
      {
        std::lock_guard lock(mu);
        state.pending.reset();
        (void)saveLocked();
      }
      // Nothing refers to a refused upload any more; it would only take up the disk.
      ::unlink(path.c_str());
    }
    return std::unexpected(created.error());
  }

  {
    std::lock_guard lock(mu);
    state.bindings[std::to_string(*created)] = bindingState{.book = upload->bookId(), .user = user};
    state.pending.reset();
    // The file stays: after a restart the mark is back, and a retry with the same request id
    // finds the task the service already made.
    if (auto saved = saveLocked(); !saved) return saved;
  }
  ::unlink(path.c_str());
  return {};
}

Result<std::int64_t> Client::sendUpload(const std::string& endpoint, const std::string& token,
                                        PendingUpload& upload, std::stop_token stop) const {
  HttpRequest request{.url = endpoint + "/v1/tasks",
                      .bodySource = upload.body(),
                      .deadline = options.uploadTimeout,
                      .stop = std::move(stop)};
  request.headers.emplace_back("Accept", "application/json");
  request.headers.emplace_back("Content-Type", "application/json");
  if (!token.empty()) request.headers.emplace_back("Authorization", "Bearer " + token);

  auto answer = httpClient.send(request);
  if (!answer) {
    if (httpClient.stopped()) return std::unexpected(answer.error());
    // The stored upload failing to read is this machine's fault, not the connection's.
    if (upload.readFailure()) return std::unexpected(*upload.readFailure());
    return fail(std::string(kCannotConnect));
  }
  auto body = liveAnswer(std::move(*answer));
  if (!body) return std::unexpected(body.error());
  CreatedAnswer created;
  if (!body->empty()) {
    auto parsed = json::parse(*body);
    if (!parsed) return std::unexpected(parsed.error());
    json::Decoder decoder;
    decode(decoder, *parsed, created);
    if (!decoder.ok()) return std::unexpected(decoder.error());
  }
  // Binding the work to no task would confirm an upload that made nothing.
  if (created.id <= 0) return fail(std::string(kIncompatibleService));
  return created.id;
}

Result<TranslationState> Client::Retry() {
  {
    std::lock_guard lock(mu);
    if (uploading || creatingOrder) return fail(std::string(kSubmitting));
    uploading = true;
  }
  Status sent = sendPending();
  {
    std::lock_guard lock(mu);
    uploading = false;
    // A confirmed upload leaves no failure to show.
    if (sent) lastUploadError.clear();
  }
  if (!sent) return std::unexpected(sent.error());
  return StatusRefresh();
}

TranslationState Client::StatusRefresh() {
  std::string user;
  std::string endpoint;
  std::string token;
  {
    std::lock_guard lock(mu);
    if (!state.session) return localStateLocked();
    user = state.session->user;
    endpoint = state.endpoint;
    auto held = tokenLocked();
    if (!held) {
      TranslationState local = localStateLocked();
      local.error = lastUploadErrorOr(held.error().message);
      return local;
    }
    token = std::move(*held);
  }

  AccountAnswer me;
  TasksAnswer listed;
  Status meSent;
  Status tasksSent;
  {
    std::jthread tasksRequest(
        [&] { tasksSent = requestJSON(endpoint, "/tasks", std::nullopt, token, {}, &listed); });
    meSent = requestJSON(endpoint, "/me", std::nullopt, token, {}, &me);
  }

  std::lock_guard lock(mu);
  TranslationState refreshed = localStateLocked();
  Status answered = meSent ? tasksSent : meSent;
  if (!answered) refreshed.error = lastUploadErrorOr(answered.error().message);
  bool same = state.session && state.session->user == user && state.endpoint == endpoint;
  if (!same) return refreshed;
  // Only the service's own word ends the session on screen: a refusal of it, or an answer that
  // names no account.
  if (refusesSession(meSent) || refusesSession(tasksSent) || (meSent && !me.account)) {
    knownAccount.reset();
    knownTasks.clear();
    return refreshed;
  }
  if (meSent) knownAccount = std::move(me.account);
  if (tasksSent) knownTasks = std::move(listed.tasks);
  // A connection or a service that failed this once says nothing about the session: it stands,
  // with what was last learnt of it (after a restart, only its id).
  Account account = knownAccount.value_or(Account{.id = user});
  refreshed.tasks = decorateTasksLocked(knownTasks, account.id);
  refreshed.account = std::move(account);
  return refreshed;
}

Result<DownloadResult> Client::Download(std::int64_t taskId) {
  if (taskId <= 0) return fail(std::string(kInvalidTaskId));
  std::string endpoint;
  std::string token;
  std::string bookId;
  {
    std::lock_guard lock(mu);
    auto binding = state.bindings.find(std::to_string(taskId));
    if (binding == state.bindings.end() || !state.session ||
        binding->second.user != state.session->user) {
      return fail(std::string(kTaskNotBound));
    }
    bookId = binding->second.book;
    endpoint = state.endpoint;
    auto held = tokenLocked();
    if (!held) return std::unexpected(held.error());
    token = std::move(*held);
  }

  ResultAnswer result;
  auto sent = requestJSON(endpoint, "/tasks/" + std::to_string(taskId) + "/result", std::nullopt,
                          token, {}, &result);
  if (!sent) return std::unexpected(sent.error());
  if (result.bookId != bookId || result.mode != "live") return fail(std::string(kResultMismatch));
  if (result.pages.empty()) return fail(std::string(kNoTranslatedPages));
  if (auto applied = library.ApplyTranslation(bookId, std::move(result.pages), taskId); !applied) {
    return std::unexpected(applied.error());
  }
  auto summary = library.Summary(bookId);
  if (!summary) return std::unexpected(summary.error());
  return DownloadResult{.state = StatusRefresh(), .book = std::move(*summary)};
}

Result<TranslationState> Client::ContinueTask(std::int64_t taskId) {
  if (taskId <= 0) return fail(std::string(kInvalidTaskId));
  auto context = authContext();
  if (!context) return std::unexpected(context.error());
  if (!context->signedIn) return fail(std::string(kSignInFirst));
  auto sent = requestJSON(context->endpoint, "/tasks/" + std::to_string(taskId) + "/continue",
                          std::string("{}"), context->token);
  if (!sent) return std::unexpected(sent.error());
  return StatusRefresh();
}

}  // namespace vellora::translation
