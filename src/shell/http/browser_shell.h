#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "shell/bridge.h"
#include "shell/dialogs.h"
#include "shell/shell.h"
#include "shell/uploads.h"

namespace httplib {
class Server;
}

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
  struct Event {
    std::uint64_t sequence;
    std::string text;  // "event: ...\ndata: ...\n\n"
  };
  // Events after `sequence`, waiting a while for one; empty when none came or the shell stops.
  std::deque<Event> eventsAfter(std::uint64_t sequence);
  void stop();

  // The parts of `run`: the access rule, the event stream, and every other request.
  void checkAccess();
  void serveEvents();
  void serveUploads();
  void serveRequests(const Bridge& bridge);
  class StopOnSignals;

  std::unique_ptr<httplib::Server> server_;
  std::unique_ptr<NativeDialogs> dialogs_;
  Uploads* uploads_;
  const std::string token_;
  std::atomic<int> port_ = 0;
  std::mutex eventsMutex_;
  std::condition_variable eventsArrived_;
  std::deque<Event> events_;
  std::uint64_t nextEvent_ = 1;
  bool stopping_ = false;
  std::function<void()> stoppingHook_;
};

}  // namespace vellora::shell
