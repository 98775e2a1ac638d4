#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace vellora::shell {

// What the program asks of the window it runs in. The desktop window and browser mode each
// implement it; the host holds it as its context and may call it from any thread.
class Shell {
 public:
  virtual ~Shell() = default;

  // Sends a named event with its arguments (a JSON array) to the front end.
  virtual void emit(std::string_view event, std::string_view argumentsJson) = 0;

  virtual void setFullscreen(bool on) = 0;
  virtual void minimise() = 0;
  virtual void toggleMaximise() = 0;
  // Un-minimises the window and brings it forward (a second launch of the program).
  virtual void showWindow() = 0;
  virtual void quit() = 0;

  struct FilesDialog {
    std::string title;
    std::string filterName;
    std::vector<std::string> patterns;  // "*.pdf" ...
  };
  // The chosen files (none when cancelled), or the dialog's failure.
  virtual Result<std::vector<std::string>> openFilesDialog(const FilesDialog& dialog) = 0;
  // The chosen folder ("" when cancelled), or the dialog's failure.
  virtual Result<std::string> openFolderDialog(const std::string& title) = 0;
  struct SaveDialog {
    std::string title;
    // The file name offered, in the user's documents folder.
    std::string fileName;
    std::string filterName;
    std::vector<std::string> patterns;
  };
  // The path chosen to save to ("" when cancelled), or the dialog's failure. The dialog itself asks
  // before an existing file is replaced.
  virtual Result<std::string> saveFileDialog(const SaveDialog& dialog) = 0;
  // Blocks until the user has dismissed it.
  virtual void showErrorDialog(const std::string& title, const std::string& message) = 0;

  // Opens a web page, a "mailto:" address or a folder (file:// URI) with the user's programs,
  // without waiting for them.
  virtual Status openURL(const std::string& url) = 0;
};

}  // namespace vellora::shell
