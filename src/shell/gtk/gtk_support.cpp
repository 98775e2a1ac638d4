/*
 * Carries work onto the GTK thread and wraps GTK's native file choosers for the shells.
 * onMainThread puts a task on the heap for the default main context. Each chooser function adds a
 * filter whose patterns ignore case, runs the dialog modally and copies the chosen paths into
 * std::string values. gpuDrawing decides from the environment and the render nodes whether drawing
 * may use the GPU.
 */
#include "shell/gtk/gtk_support.h"

#include <cstdlib>
#include <system_error>

namespace vellora::shell {

void onMainThread(std::function<void()> task) {
  // The task goes on the heap because GLib passes only a pointer, and the destroy callback deletes
  // it after it has run.
  auto* boxed = new std::function<void()>(std::move(task));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // G_SOURCE_REMOVE runs the task once rather than on every pass of the loop.
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool gpuDrawing(const std::filesystem::path& driFolder) {
  if (const char* forced = std::getenv("LIBGL_ALWAYS_SOFTWARE")) {
    std::string_view value = forced;
    // Any other value, such as "0" or "TRUE", leaves the decision to the render nodes.
    if (value == "1" || value == "true" || value == "yes") return false;
  }
  std::error_code error;
  // A missing or unreadable folder sets `error`, which ends the loop and answers false instead of
  // throwing.
  for (std::filesystem::directory_iterator entry(driFolder, error), end; !error && entry != end;
       entry.increment(error)) {
    if (entry->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

std::string caseInsensitiveGlob(std::string_view pattern) {
  std::string glob;
  for (char c : pattern) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter) {
      glob += c;
      continue;
    }
    // ORing with 0x20 lowercases an ASCII letter ('P' 0x50 gives 'p' 0x70), and the pair that
    // follows is built from it, so both 'p' and 'P' become "[pP]".
    char lower = static_cast<char>(c | 0x20);
    glob += '[';
    glob += lower;
    glob += static_cast<char>(lower - 'a' + 'A');
    glob += ']';
  }
  return glob;
}

GtkFileFilter* newFileFilter(const Shell::FilesDialog& dialog) {
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, dialog.filterName.c_str());
  // GTK's patterns are case-sensitive, and cameras and scanners write "IMG_0001.JPG".
  for (const std::string& pattern : dialog.patterns) {
    gtk_file_filter_add_pattern(filter, caseInsensitiveGlob(pattern).c_str());
  }
  return filter;
}

Result<std::vector<std::string>> chooseFiles(GtkWindow* parent, const Shell::FilesDialog& dialog) {
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      dialog.title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), TRUE);
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), newFileFilter(dialog));
  std::vector<std::string> chosen;
  // A cancelled dialog is not an error: the result is an empty list.
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    // The list and each name in it belong to the caller, so they are freed with g_free once
    // copied.
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(chooser));
    for (GSList* item = files; item != nullptr; item = item->next) {
      chosen.emplace_back(static_cast<char*>(item->data));
    }
    g_slist_free_full(files, g_free);
  }
  g_object_unref(chooser);
  return chosen;
}

Result<std::string> chooseFolder(GtkWindow* parent, const std::string& title) {
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  std::string chosen;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* folder = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
      chosen = folder;
      g_free(folder);
    }
  }
  g_object_unref(chooser);
  return chosen;
}

Result<std::string> chooseSaveFile(GtkWindow* parent, const Shell::SaveDialog& dialog) {
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      dialog.title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
  const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  // Opens in the user's Documents folder, or in the home folder when no Documents folder is set.
  gtk_file_chooser_set_current_folder(files, documents != nullptr ? documents : g_get_home_dir());
  gtk_file_chooser_set_current_name(files, dialog.fileName.c_str());
  // The save dialog's fields are copied into a FilesDialog so that one filter builder serves both
  // dialogs.
  gtk_file_chooser_add_filter(files, newFileFilter({.title = dialog.title,
                                                    .filterName = dialog.filterName,
                                                    .patterns = dialog.patterns}));
  std::string chosen;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* path = gtk_file_chooser_get_filename(files)) {
      chosen = path;
      g_free(path);
    }
  }
  g_object_unref(chooser);
  return chosen;
}

}  // namespace vellora::shell
