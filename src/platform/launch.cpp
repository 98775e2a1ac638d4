#include "platform/launch.h"

#include <gio/gio.h>

namespace vellora::platform {

Status launchUri(const std::string& uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
  std::string message = error != nullptr ? error->message : "cannot open " + uri;
  g_clear_error(&error);
  return fail(message);
}

Result<std::string> fileUri(const std::string& absolutePath) {
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(absolutePath.c_str(), nullptr, &error);
  if (uri == nullptr) {
    std::string message = error != nullptr ? error->message : "cannot name " + absolutePath;
    g_clear_error(&error);
    return fail(message);
  }
  std::string text = uri;
  g_free(uri);
  return text;
}

}  // namespace vellora::platform
