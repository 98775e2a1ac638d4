/*
 * Runs GTK on a thread of its own, so that a shell without a GTK loop can still show native
 * dialogs. The constructor waits until that thread has taken the default main context and tried
 * gtk_init_check. Each dialog call is then posted to that thread with onMainThreadAndWait. The
 * destructor quits the loop and joins the thread.
 */
#include "shell/gtk/native_dialogs.h"

#include <thread>

#include "shell/gtk/gtk_support.h"

namespace vellora::shell {
namespace {

// GTK on a thread of its own, which owns the default main context for the rest of the process.
class ThreadedDialogs final : public NativeDialogs {
 public:
  ThreadedDialogs() {
    std::promise<bool> ready;
    auto started = ready.get_future();
    // `ready` is captured by reference but is used only up to set_value, before the constructor
    // returns.
    thread_ = std::thread([this, &ready] {
      g_main_context_acquire(g_main_context_default());
      bool opened = gtk_init_check(nullptr, nullptr);
      loop_ = g_main_loop_new(nullptr, FALSE);
      ready.set_value(opened);
      if (opened) g_main_loop_run(loop_);
      g_main_context_release(g_main_context_default());
    });
    usable_ = started.get();
  }
  ~ThreadedDialogs() override {
    onMainThread([loop = loop_] { g_main_loop_quit(loop); });
    // When gtk_init_check failed, the loop never ran, so it is quit here directly.
    if (!usable_) g_main_loop_quit(loop_);
    thread_.join();
    g_main_loop_unref(loop_);
  }

  bool usable() const { return usable_; }

  Result<std::vector<std::string>> openFiles(const Shell::FilesDialog& dialog) override {
    // The caller blocks until the GTK thread answers, so `dialog`, captured by reference, outlives
    // its use.
    return onMainThreadAndWait<Result<std::vector<std::string>>>(
        [&dialog] { return chooseFiles(nullptr, dialog); });
  }
  Result<std::string> openFolder(const std::string& title) override {
    return onMainThreadAndWait<Result<std::string>>(
        [&title] { return chooseFolder(nullptr, title); });
  }
  Result<std::string> saveFile(const Shell::SaveDialog& dialog) override {
    return onMainThreadAndWait<Result<std::string>>(
        [&dialog] { return chooseSaveFile(nullptr, dialog); });
  }

 private:
  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  bool usable_ = false;
};

}  // namespace

std::unique_ptr<NativeDialogs> startNativeDialogs() {
  auto dialogs = std::make_unique<ThreadedDialogs>();
  if (!dialogs->usable()) return nullptr;
  return dialogs;
}

}  // namespace vellora::shell
