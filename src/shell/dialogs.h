#pragma once

#include <string>
#include <vector>

#include "common/error.h"
#include "shell/shell.h"

namespace vellora::shell {

// The native open-files, open-folder and save dialogs, for a shell that has no window of its own
// (browser mode on a machine with a display).
class NativeDialogs {
 public:
  virtual ~NativeDialogs() = default;
  virtual Result<std::vector<std::string>> openFiles(const Shell::FilesDialog& dialog) = 0;
  virtual Result<std::string> openFolder(const std::string& title) = 0;
  virtual Result<std::string> saveFile(const Shell::SaveDialog& dialog) = 0;
};

}  // namespace vellora::shell
