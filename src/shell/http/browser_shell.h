#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "shell/bridge.h"
#include "shell/dialogs.h"
#include "shell/http/http_server.h"
#include "shell/shell.h"
#include "shell/uploads.h"

namespace vellora::shell {

// Browser mode: the program on 127.0.0.1 for development, tests and machines without a display.
// The page at the printed address reaches the bound methods with POST /__vellora/ipc/<Method>
// and the host's events through GET /__vellora/events; every request needs the run's token.
// The page imports by uploading what a person chose or dropped to /__vellora/upload, since a
// browser gives it no paths.
class BrowserShell final : public Shell {
 public:
  // `dialogs` shows the native file dialogs; without them (no display) the dialogs are refused.
  // `uploads` receives the page's uploads; without it they are not found.
  explicit BrowserShell(std::unique_ptr<NativeDialogs> dialogs = nullptr,
                        Uploads* uploads = nullptr);
  ~BrowserShell() override;

  // Serves until SIGINT, SIGTERM or quit(). Prints "Vellora: http://127.0.0.1:PORT/?token=TOKEN"
  // once the port is bound. `port` 0 takes any free port.
  Status run(const Bridge& bridge, int port);

  void emit(std::string_view event, std::string_view argumentsJson) override;
  void setFullscreen(bool on) override;
  void minimise() override;
  void toggleMaximise() override;
  void showWindow() override;
  void quit() override;
  Result<std::vector<std::string>> openFilesDialog(const FilesDialog& dialog) override;
  Result<std::string> openFolderDialog(const std::string& title) override;
  Result<std::string> saveFileDialog(const SaveDialog& dialog) override;
  void showErrorDialog(const std::string& title, const std::string& message) override;
  Status openURL(const std::string& url) override;

 private:
  void stop();

  // What becomes of a request once its head is in: the access rule, the event stream, uploads,
  // and every other request. Decided on the server's thread, without waiting.
  HttpServer::Route route(const RequestHead& head) const;
  bool allowed(const RequestHead& head, bool opening) const;
  std::optional<HttpServer::Route> uploadRoute(const RequestHead& head) const;
  std::optional<HttpServer::Answer> receiveFile(const RequestHead& head, BodyReader& body,
                                                const std::string& batch) const;
  class StopOnSignals;

  std::unique_ptr<NativeDialogs> dialogs_;
  Uploads* uploads_;
  const std::string token_;
  const Bridge* bridge_ = nullptr;
  std::unique_ptr<HttpServer> server_;
  std::mutex stopMutex_;
  bool stopping_ = false;
};

}  // namespace vellora::shell
