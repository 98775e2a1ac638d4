#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "app/upload_staging.h"
#include "assets/handler.h"
#include "common/error.h"
#include "common/json.h"
#include "library/library.h"
#include "logger/error_logger.h"
#include "shell/shell.h"
#include "translation/client.h"
#include "vault/vault.h"

namespace vellora::app {

inline constexpr std::string_view kProgramVersion = "1.0.0";
inline constexpr std::string_view kLibraryUnavailable = "书库暂时无法打开";
inline constexpr std::string_view kTranslationUnavailable = "翻译账号暂时无法打开";
inline constexpr std::string_view kInvalidDroppedPath = "拖入的文件路径无效。";
inline constexpr std::string_view kInvalidSupportAddress = "无效的客服邮箱";
inline constexpr std::string_view kFullscreenChanged = "window:fullscreen:changed";

// What the front end's error reports carry.
struct ErrorLogPayload {
  std::string source;
  std::string name;
  std::string message;
  std::string stack;
  std::string componentStack;
};
void decode(json::Decoder& decoder, const json::Value& value, ErrorLogPayload& payload);

// How some results of the account and order methods reach the front end: {"account": …},
// {"ok": true} and {"order": … or null}.
struct AccountWrapper {
  translation::Account account;
};
struct OkWrapper {};
struct OrderWrapper {
  std::optional<translation::PaymentOrder> order;
};
void write(json::Writer& writer, const AccountWrapper& wrapper);
void write(json::Writer& writer, const OkWrapper& wrapper);
void write(json::Writer& writer, const OrderWrapper& wrapper);

// Messages and support: an argument that takes any JSON value, null included (a message id or
// the text "all").
struct FreeValue {
  json::Value value;
};

// The translation client's settings as this build fixes them.
translation::ClientOptions translationOptions();

// The single host object: it owns the services for the life of the process, and its public
// methods in upper camel case are the bound methods the front end calls (bindings.h), each
// possibly on its own thread.
class App {
 public:
  App() = default;

  // Creates the error log, the library, the content server and the translation client; the first
  // failure is logged and kept for `startup` to show.
  void initBackend();
  // The shell's start-up hook: keeps the context and shows a kept start-up failure, then quits.
  void startup(shell::Shell& context);
  bool beforeClose() const { return false; }
  void secondInstance();
  // The shell begins to stop: whatever waits on the translation service ends at once, so that no
  // request in flight holds the program. Everything else is already on disk.
  void stopping();
  Status openExternal(const std::string& url);
  assets::Handler& AssetHandler() { return assetHandler; }

  const std::string& failureTitle() const { return initTitle; }
  const std::optional<Error>& failure() const { return initErr; }
  library::Library* books() { return lib.get(); }
  // Browser mode's uploads; null when the library could not be opened.
  shell::Uploads* uploads() { return uploadStaging.get(); }
  translation::Client* translationClient() { return translation.get(); }

  // Library.
  Result<library::Snapshot> Library();
  Result<library::BookDetail> Detail(const std::string& id);
  Result<library::BookSummary> Update(const std::string& id, const json::Value& changes);
  Result<library::Snapshot> Remove(const std::string& id);
  Result<library::Snapshot> AddSeries(const std::string& category, const std::string& name);
  Result<library::Snapshot> RenameSeries(const std::string& seriesId, const std::string& name);
  Result<library::Snapshot> RemoveSeries(const std::string& seriesId);
  Result<library::Snapshot> Settings(const json::Value& changes);
  Result<library::BookSummary> SaveCover(const std::string& id, const std::string& dataUrl);
  Result<library::ReaderPreferences> ReaderPreferences(const std::string& id);
  Result<library::ReaderPreferences> SetReaderPreferences(const std::string& id,
                                                          const json::Value& changes);

  // Highlights and notes. `SaveAnnotationsFile` writes the work's notes as Markdown where the user
  // chooses in a save dialog whose texts speak the interface locale; the path written, or null
  // when the dialog was cancelled.
  Result<std::vector<library::Annotation>> Annotations(const std::string& id);
  Result<library::Annotation> SaveAnnotation(const std::string& id,
                                             const library::Annotation& record);
  Status RemoveAnnotation(const std::string& id, const std::string& annotationId);
  Result<std::string> ExportAnnotations(const std::string& id);
  Result<std::optional<std::string>> SaveAnnotationsFile(const std::string& id,
                                                         const std::string& locale);

  // Import.
  Result<std::optional<library::ImportResult>> ImportFiles(const library::ImportOptions& options,
                                                           const std::string& locale);
  Result<std::optional<library::ImportResult>> ImportFolder(const library::ImportOptions& options,
                                                            const std::string& locale);
  Result<std::optional<library::ImportResult>> ImportDroppedPaths(
      const std::vector<std::string>& paths, const library::ImportOptions& options);

  // Window.
  bool Fullscreen(std::optional<bool> wanted);
  bool FullscreenState();
  void Minimize();
  void Maximize();
  void Close();

  // System and diagnostics.
  Result<std::string> OpenStorage();
  Result<std::string> OpenLogs();
  Status OpenMailto(const std::string& address);
  void LogError(const ErrorLogPayload& payload);

  // Account.
  Result<translation::AccountSessionState> AccountMe();
  Result<AccountWrapper> AccountLogin(const std::string& mode, const std::string& email,
                                      const std::string& password, bool agreed);
  Result<OkWrapper> AccountLogout();
  Result<OkWrapper> AccountChangePassword(const std::string& current, const std::string& next);
  Result<translation::LedgerPage> AccountLedger(std::int64_t cursor, std::int64_t size);

  // Orders and payments.
  Result<std::optional<translation::OrderPricing>> OrderPricing();
  Result<std::vector<translation::PaymentOrder>> Orders(const std::string& state);
  Result<std::optional<translation::PaymentOrder>> OrderDetail(const std::string& id);
  Result<OrderWrapper> CreateOrder(const translation::RechargeTier& tier,
                                   const std::string& channel, const std::string& locale);
  Result<OrderWrapper> OrderAction(const std::string& id, const std::string& action);

  // Translation tasks.
  Result<translation::TranslationState> TranslationStatus();
  Result<translation::TranslationState> TranslationSubmit(const std::string& bookId,
                                                          const std::string& sourceLanguage,
                                                          const std::string& targetLanguage);
  Result<translation::TranslationState> TranslationRetry();
  Result<translation::TranslationState> TranslationContinue(std::int64_t taskId);
  Result<translation::DownloadResult> TranslationDownload(std::int64_t taskId);

  // Messages and support.
  Result<translation::MessageInboxState> TranslationInbox(std::int64_t cursor);
  Result<translation::MessageInboxState> TranslationReadMessage(const FreeValue& which);
  Result<std::vector<translation::SupportTicket>> SupportTickets();
  Result<translation::SupportTicket> SupportAsk(const translation::SupportInput& question);

  // Update check.
  translation::UpdateInfo CheckUpdate();
  Status OpenUpdateDownload();

 private:
  template <class Operation>
  auto withLibrary(Operation operation) -> std::invoke_result_t<Operation, library::Library&>;
  template <class Operation>
  auto withTranslation(Operation operation)
      -> std::invoke_result_t<Operation, translation::Client&>;
  Result<std::optional<library::ImportResult>> importChosen(std::vector<std::string> paths,
                                                            const library::ImportOptions& options);
  Result<std::string> openFolder(const std::string& folder);
  void failStartup(std::string_view source, std::string_view title, Error error);

  std::atomic<shell::Shell*> ctx = nullptr;
  std::unique_ptr<library::Library> lib;
  std::unique_ptr<UploadStaging> uploadStaging;
  // The client uses both of these: declared after them, it goes first.
  std::unique_ptr<vault::Vault> vault;
  std::unique_ptr<translation::Client> translation;
  std::unique_ptr<logger::ErrorLogger> logger;
  // Created with the host, before any shell thread can ask for it.
  assets::Handler assetHandler;
  std::string dataRoot;
  std::string initTitle;
  std::optional<Error> initErr;
  std::mutex fsMu;
  bool fullscreen = false;
};

}  // namespace vellora::app
