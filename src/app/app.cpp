/*
 * Builds the host's services at start-up and answers the front end's library, import, window and
 * diagnostics calls. initBackend creates the logger, library, upload staging, vault and
 * translation client in that order and stops at the first failure, which failStartup logs and
 * keeps; startup later receives the shell context, shows that kept failure and quits. Library
 * calls go through withLibrary, which turns a library that never opened into an error result
 * rather than a null dereference. Calls that need the shell read the atomic ctx once, and while it
 * is still null they do nothing or return an empty result.
 */
#include "app/app.h"

#include "app/build_settings.h"
#include "app/locations.h"
#include "common/atomic_write.h"
#include "common/files.h"
#include "common/text.h"
#include "platform/launch.h"

namespace vellora::app {
namespace {

// The texts are views over string literals, so they stay valid after dialogTexts returns.
struct DialogTexts {
  std::string_view filesTitle;
  std::string_view filterName;
  std::string_view folderTitle;
};

// "en" and "ja" have their own texts; every other locale, "zh-TW" included, the Chinese ones.
DialogTexts dialogTexts(std::string_view locale) {
  if (locale == "en") {
    return {"Import works into your library", "Supported reading formats",
            "Select an image collection, a document folder, or an existing output folder"};
  }
  if (locale == "ja") {
    return {"ライブラリに作品をインポート", "対応しているファイル形式",
            "画像集、文書フォルダー、既存の output フォルダーを選択"};
  }
  return {"导入你的阅读收藏", "支持的阅读格式", "选择图片集、文档文件夹或现有 output 资料目录"};
}

struct ExportTexts {
  std::string_view title;
  std::string_view filterName;
  // After the work's title in the file name offered.
  std::string_view nameSuffix;
};

ExportTexts exportTexts(std::string_view locale) {
  if (locale == "en") return {"Export notes", "Markdown files", " notes"};
  if (locale == "ja") return {"ノートを書き出す", "Markdown ファイル", " ノート"};
  // Unlike the import texts, "zh-TW" has its own set here; any locale not matched above gets the
  // last set.
  if (locale == "zh-TW") return {"匯出筆記", "Markdown 檔案", " 筆記"};
  return {"导出笔记", "Markdown 文件", " 笔记"};
}

// The work's title as one file name: no folder separators or control characters, no leading dot
// (a hidden file), and short enough that a title of CJK characters stays within the 255 bytes a
// name may have.
std::string exportFileName(std::string_view title, std::string_view suffix) {
  // When the slice keeps 80 CJK characters of three UTF-8 bytes each, that is 240 bytes; the
  // longest suffix here, " ノート" (10 bytes), and ".md" bring it to 253, under 255.
  constexpr std::size_t kTitleLength = 80;
  std::string name;
  for (char c : utf16Slice(trimSpace(title), kTitleLength)) {
    // The cast keeps bytes of multi-byte UTF-8 characters, which are 0x80 or above, from reading
    // as negative values and being replaced as controls.
    bool control = static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    name += (c == '/' || control) ? '_' : c;
  }
  while (name.starts_with('.')) name.erase(0, 1);
  // An empty name falls back to a fixed one, so the offered file name is never just the suffix.
  if (name.empty()) name = "Vellora";
  return name.append(suffix).append(".md");
}

// A folder as a file:// URI for the desktop's file manager. A relative folder (the fallbacks when
// there is no home folder) is taken from the working directory, as the program itself takes it.
Result<std::string> folderUri(const std::string& folder) {
  auto absolute = absolutePath(folder);
  if (!absolute) return std::unexpected(absolute.error());
  return platform::fileUri(*absolute);
}

}  // namespace

// When the value is not an object, no field is read and the payload keeps what it held.
void decode(json::Decoder& decoder, const json::Value& value, ErrorLogPayload& payload) {
  if (!decoder.object(value)) return;
  decoder.field(value, "source", payload.source);
  decoder.field(value, "name", payload.name);
  decoder.field(value, "message", payload.message);
  decoder.field(value, "stack", payload.stack);
  decoder.field(value, "componentStack", payload.componentStack);
}

// Callers write `return failStartup(...)`, so nothing after the failing step is created and only
// the first failure is kept.
void App::failStartup(std::string_view source, std::string_view title, Error error) {
  logger->Write(source, error.message);
  initTitle = title;
  initErr = std::move(error);
}

// The logger comes first so that every later failure can be logged. The asset handler is given the
// raw library pointer right after lib is set. Upload staging and the translation client take *lib,
// so they are built only once the library exists and has initialised.
void App::initBackend() {
  logger = std::make_unique<logger::ErrorLogger>(resolveLogDir());
  dataRoot = resolveUserDataDir();

  auto created = library::Library::New(joinPath(dataRoot, "bookshelf"), assets::kBookPrefix);
  if (!created) return failStartup("startup-library-new", kLibraryUnavailable, created.error());
  lib = std::move(*created);
  AssetHandler().SetLibrary(lib.get());

  std::string catalogDir = findCatalogDir(executableDir());
  if (auto initialised = lib->Initialize(catalogDir); !initialised) {
    return failStartup("startup-library-init", kLibraryUnavailable, initialised.error());
  }
  uploadStaging = std::make_unique<UploadStaging>(
      *lib, joinPath(dataRoot, "upload-staging"), joinPath(dataRoot, "uploads"),
      shell::Uploads::Limits{.fileBytes = kUploadFileLimit, .uploadBytes = kUploadLimit});
  uploadStaging->removeLeftovers();

  vault = vault::NewPlatformVault(userConfigDir());
  // The client opens pages through openExternal, which does nothing until startup has stored ctx.
  translation = translation::Client::New(
      dataRoot, *lib, *vault, [this](const std::string& url) { return openExternal(url); },
      std::string(kProgramVersion), translationOptions());
  if (auto initialised = translation->Initialize(); !initialised) {
    return failStartup("startup-translation-init", kTranslationUnavailable, initialised.error());
  }
}

// ctx is stored before the failure check, so the other shell calls work whether or not start-up
// failed.
void App::startup(shell::Shell& context) {
  ctx = &context;
  if (!initErr) return;
  context.showErrorDialog(initTitle, initErr->message);
  context.quit();
}

void App::secondInstance() {
  if (shell::Shell* context = ctx) context->showWindow();
}

void App::stopping() {
  // translation is still null when initBackend stopped before creating it.
  if (translation) translation->Stop();
}

Status App::openExternal(const std::string& url) {
  // Failing to open a page is not the caller's concern: the user simply sees nothing open.
  if (shell::Shell* context = ctx) (void)context->openURL(url);
  return {};
}

// Runs `operation` on the library, or fails as the library could not be opened.
template <class Operation>
auto App::withLibrary(Operation operation) -> std::invoke_result_t<Operation, library::Library&> {
  // lib is null only when initBackend failed at the library, so every library call then fails with
  // the same text that startup showed as the title.
  if (!lib) return std::unexpected(Error{std::string(kLibraryUnavailable)});
  return operation(*lib);
}

Result<library::Snapshot> App::Library() {
  // Snapshot gives a plain value, so it is wrapped in a Result to match this method's return type.
  return withLibrary(
      [](library::Library& books) { return Result<library::Snapshot>(books.Snapshot()); });
}

Result<library::BookDetail> App::Detail(const std::string& id) {
  return withLibrary([&](library::Library& books) { return books.Detail(id); });
}

Result<library::BookSummary> App::Update(const std::string& id, const json::Value& changes) {
  return withLibrary([&](library::Library& books) { return books.Update(id, changes); });
}

Result<library::Snapshot> App::Remove(const std::string& id) {
  return withLibrary([&](library::Library& books) { return books.Remove(id); });
}

Result<library::Snapshot> App::AddSeries(const std::string& category, const std::string& name) {
  return withLibrary([&](library::Library& books) { return books.AddSeries(category, name); });
}

Result<library::Snapshot> App::RenameSeries(const std::string& seriesId, const std::string& name) {
  return withLibrary([&](library::Library& books) { return books.RenameSeries(seriesId, name); });
}

Result<library::Snapshot> App::RemoveSeries(const std::string& seriesId) {
  return withLibrary([&](library::Library& books) { return books.RemoveSeries(seriesId); });
}

Result<library::Snapshot> App::Settings(const json::Value& changes) {
  return withLibrary([&](library::Library& books) { return books.Settings(changes); });
}

Result<library::BookSummary> App::SaveCover(const std::string& id, const std::string& dataUrl) {
  return withLibrary([&](library::Library& books) { return books.SaveCover(id, dataUrl); });
}

Result<library::ReaderPreferences> App::ReaderPreferences(const std::string& id) {
  return withLibrary([&](library::Library& books) { return books.ReaderPreferencesOf(id); });
}

Result<library::ReaderPreferences> App::SetReaderPreferences(const std::string& id,
                                                             const json::Value& changes) {
  return withLibrary(
      [&](library::Library& books) { return books.SetReaderPreferences(id, changes); });
}

Result<std::vector<library::Annotation>> App::Annotations(const std::string& id) {
  return withLibrary([&](library::Library& books) { return books.Annotations(id); });
}

Result<library::Annotation> App::SaveAnnotation(const std::string& id,
                                                const library::Annotation& record) {
  return withLibrary([&](library::Library& books) { return books.SaveAnnotation(id, record); });
}

Status App::RemoveAnnotation(const std::string& id, const std::string& annotationId) {
  return withLibrary(
      [&](library::Library& books) { return books.RemoveAnnotation(id, annotationId); });
}

Result<std::string> App::ExportAnnotations(const std::string& id) {
  return withLibrary([&](library::Library& books) { return books.ExportAnnotations(id); });
}

Result<std::optional<std::string>> App::SaveAnnotationsFile(const std::string& id,
                                                            const std::string& locale) {
  // The summary and the Markdown are produced before any dialog opens, so a bad id fails without
  // asking the user anything. With no shell yet, it returns null as a cancelled dialog would.
  // Example: the title "  /etc/notes " with locale "en" is offered as "_etc_notes notes.md".
  if (!lib) return fail(std::string(kLibraryUnavailable));
  auto work = lib->Summary(id);
  if (!work) return std::unexpected(work.error());
  auto text = lib->ExportAnnotations(id);
  if (!text) return std::unexpected(text.error());
  shell::Shell* context = ctx;
  if (context == nullptr) return std::optional<std::string>();
  ExportTexts texts = exportTexts(locale);
  auto chosen = context->saveFileDialog({.title = std::string(texts.title),
                                         .fileName = exportFileName(work->title, texts.nameSuffix),
                                         .filterName = std::string(texts.filterName),
                                         .patterns = {"*.md"}});
  if (!chosen) return std::unexpected(chosen.error());
  // An empty path means the dialog was cancelled: null, and nothing is written.
  if (chosen->empty()) return std::optional<std::string>();
  // Mode 0644: the owner can read and write, everyone else can only read.
  if (auto written = WriteAtomic(*chosen, *text, 0644); !written) {
    return std::unexpected(written.error());
  }
  return std::optional(std::move(*chosen));
}

Result<std::optional<library::ImportResult>> App::importChosen(
    std::vector<std::string> paths, const library::ImportOptions& options) {
  // The import result is wrapped in an optional so that all three import methods share one result
  // type, in which an empty optional stands for a cancelled choice.
  return withLibrary([&](library::Library& books) -> Result<std::optional<library::ImportResult>> {
    auto imported = books.ImportPaths(paths, options);
    if (!imported) return std::unexpected(imported.error());
    return std::optional(std::move(*imported));
  });
}

Result<std::optional<library::ImportResult>> App::ImportFiles(const library::ImportOptions& options,
                                                              const std::string& locale) {
  shell::Shell* context = ctx;
  if (context == nullptr) return std::optional<library::ImportResult>();
  DialogTexts texts = dialogTexts(locale);
  auto chosen =
      context->openFilesDialog({.title = std::string(texts.filesTitle),
                                .filterName = std::string(texts.filterName),
                                .patterns = {"*.pdf", "*.epub", "*.cbz", "*.txt", "*.md", "*.jpg",
                                             "*.jpeg", "*.png", "*.webp", "*.avif", "*.gif"}});
  if (!chosen) return std::unexpected(chosen.error());
  // An empty selection counts as a cancel: null, and the library is not touched.
  if (chosen->empty()) return std::optional<library::ImportResult>();
  return importChosen(std::move(*chosen), options);
}

Result<std::optional<library::ImportResult>> App::ImportFolder(
    const library::ImportOptions& options, const std::string& locale) {
  shell::Shell* context = ctx;
  if (context == nullptr) return std::optional<library::ImportResult>();
  auto chosen = context->openFolderDialog(std::string(dialogTexts(locale).folderTitle));
  if (!chosen) return std::unexpected(chosen.error());
  if (chosen->empty()) return std::optional<library::ImportResult>();
  // The one folder goes through the same import path as a list of one.
  return importChosen({std::move(*chosen)}, options);
}

Result<std::optional<library::ImportResult>> App::ImportDroppedPaths(
    const std::vector<std::string>& paths, const library::ImportOptions& options) {
  // One relative path rejects the whole drop before anything is imported; an empty list passes
  // this loop and returns null.
  for (const std::string& path : paths) {
    if (!isAbsolute(path)) return fail(std::string(kInvalidDroppedPath));
  }
  if (paths.empty()) return std::optional<library::ImportResult>();
  return importChosen(paths, options);
}

// A null `wanted` toggles: when the flag was false, next is true. The flag changes under fsMu, but
// the shell is called after the lock is released. The event fires only when the stored flag
// changed, so asking for the current state applies it again without notifying anyone.
bool App::Fullscreen(std::optional<bool> wanted) {
  bool previous = false;
  bool next = false;
  {
    std::lock_guard lock(fsMu);
    previous = fullscreen;
    next = wanted.value_or(!previous);
    fullscreen = next;
  }
  shell::Shell* context = ctx;
  if (context == nullptr) return next;
  // Asked every time: the window may have left fullscreen without us (the Escape key).
  context->setFullscreen(next);
  if (next != previous) context->emit(kFullscreenChanged, next ? "[true]" : "[false]");
  return next;
}

bool App::FullscreenState() {
  std::lock_guard lock(fsMu);
  return fullscreen;
}

void App::Minimize() {
  if (shell::Shell* context = ctx) context->minimise();
}

void App::Maximize() {
  if (shell::Shell* context = ctx) context->toggleMaximise();
}

void App::Close() {
  if (shell::Shell* context = ctx) context->quit();
}

// The URI is built, and a bad folder is reported, even when there is no shell yet; success is an
// empty string in both cases.
Result<std::string> App::openFolder(const std::string& folder) {
  auto uri = folderUri(folder);
  if (!uri) return std::unexpected(uri.error());
  shell::Shell* context = ctx;
  if (context == nullptr) return std::string();
  if (auto opened = context->openURL(*uri); !opened) return std::unexpected(opened.error());
  return std::string();
}

Result<std::string> App::OpenStorage() {
  return withLibrary([&](library::Library& books) { return openFolder(books.Root()); });
}

Result<std::string> App::OpenLogs() {
  // EnsureDir runs first so that the file manager is handed a folder that exists.
  if (auto made = logger->EnsureDir(); !made) return std::unexpected(made.error());
  return openFolder(logger->Dir());
}

Status App::OpenMailto(const std::string& address) {
  // Only the fixed support address is accepted, so the front end cannot open any other mailto link
  // through this call.
  if (address != kSupportEmail) return fail(std::string(kInvalidSupportAddress));
  if (shell::Shell* context = ctx) return context->openURL("mailto:" + address);
  return {};
}

// Empty source and message are replaced with fixed texts, so every entry has both; without a
// logger, the report is dropped.
void App::LogError(const ErrorLogPayload& payload) {
  if (!logger) return;
  logger->Write(
      payload.source.empty() ? "renderer" : payload.source,
      payload.message.empty() ? "Unknown renderer error" : payload.message,
      logger::Detail{
          .Name = payload.name, .Stack = payload.stack, .ComponentStack = payload.componentStack});
}

}  // namespace vellora::app
