// The bound methods' arguments as the page sends them: the first byte picks the method, the rest
// is the arguments' JSON text. The host has no library, service or window here, so every method
// decodes its arguments and then refuses or does nothing.
#include <cstdint>
#include <string_view>

#include "app/app.h"
#include "app/bindings.h"

using namespace vellora;

namespace {

// Every bound method but OpenLogs, which needs the error log that a started host always has.
constexpr std::string_view kMethods[] = {
    "Library", "Detail", "Update", "Remove", "AddSeries", "RenameSeries", "RemoveSeries",
    "Settings", "SaveCover", "ReaderPreferences", "SetReaderPreferences", "ImportFiles",
    "ImportFolder", "ImportDroppedPaths", "Fullscreen", "FullscreenState", "Minimize", "Maximize",
    "Close", "OpenStorage", "OpenMailto", "LogError", "AccountMe", "AccountLogin",
    "AccountLogout", "AccountChangePassword", "AccountLedger", "OrderPricing", "Orders",
    "OrderDetail", "CreateOrder", "OrderAction", "TranslationStatus", "TranslationSubmit",
    "TranslationRetry", "TranslationContinue", "TranslationDownload", "TranslationInbox",
    "TranslationReadMessage", "SupportTickets", "SupportAsk", "CheckUpdate",
    "OpenUpdateDownload", "Annotations", "SaveAnnotation", "RemoveAnnotation",
    "ExportAnnotations", "SaveAnnotationsFile"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static app::App host;
  std::string_view method = kMethods[data[0] % std::size(kMethods)];
  std::string_view arguments(reinterpret_cast<const char*>(data) + 1, size - 1);
  (void)app::callBoundMethod(host, method, arguments);
  return 0;
}
