#pragma once

#include <memory>
#include <string>

#include "shell/bridge.h"
#include "shell/shell.h"

namespace vellora::shell {

struct DesktopOptions {
  // A second launch brings the running window forward instead of opening another one.
  bool singleInstance = true;
  // The web view's own data (local storage, cache); empty for the default place.
  std::string webviewDataFolder;
  // Lets WebKitWebDriver drive the window (end-to-end tests).
  bool automation = false;
};

// The desktop window: one frameless GTK window with a WebKit web view that shows the embedded
// front end from the "vellora" scheme and hands every other request to the content server.
class DesktopShell final : public Shell {
 public:
  DesktopShell();
  ~DesktopShell() override;

  // Runs the window until the program quits.
  Status run(const Bridge& bridge, const DesktopOptions& options);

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

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace vellora::shell
