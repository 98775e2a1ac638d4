#pragma once

// Helpers of the GTK shells; only src/shell/gtk includes this.

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "shell/shell.h"

namespace vellora::shell {

// Runs `task` on the thread that runs GTK (at once when already there): GTK and WebKit are used
// from that thread alone.
void onMainThread(std::function<void()> task);

template <class T>
T onMainThreadAndWait(std::function<T()> task) {
  if (g_main_context_is_owner(g_main_context_default())) return task();
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  onMainThread([task = std::move(task), promise] { promise->set_value(task()); });
  return future.get();
}

// Whether the web view's drawing can use a GPU: the machine has a render node in `driFolder` and
// Mesa is not told to draw in software (LIBGL_ALWAYS_SOFTWARE).
bool gpuDrawing(const std::filesystem::path& driFolder = "/dev/dri");

// A file-name pattern ("*.pdf") that GTK matches without regard to case ("*.[pP][dD][fF]").
std::string caseInsensitiveGlob(std::string_view pattern);
// The named filter of an open-files dialog (floating: the chooser takes it).
GtkFileFilter* newFileFilter(const Shell::FilesDialog& dialog);

// The native dialogs; on the GTK thread. `parent` may be null.
Result<std::vector<std::string>> chooseFiles(GtkWindow* parent, const Shell::FilesDialog& dialog);
Result<std::string> chooseFolder(GtkWindow* parent, const std::string& title);
Result<std::string> chooseSaveFile(GtkWindow* parent, const Shell::SaveDialog& dialog);

}  // namespace vellora::shell
