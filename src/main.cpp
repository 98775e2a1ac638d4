#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <thread>

#include "app/app.h"
#include "app/bindings.h"
#include "app/locations.h"
#include "shell/gtk/desktop_shell.h"
#include "shell/gtk/native_dialogs.h"
#include "shell/http/browser_shell.h"

using namespace vellora;

namespace {

constexpr const char* kUsage =
    "Vellora runs in a desktop window, which needs a graphical session.\n"
    "Without one, start it in browser mode and open the printed address in a browser:\n"
    "  vellora --serve [--port N]\n";

struct CommandLine {
  bool serve = false;
  bool automation = false;
  int port = 0;
  bool valid = true;
};

// Arguments other than these are ignored, like those of a second launch.
CommandLine parseCommandLine(int argc, char** argv) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument == "--serve") {
      line.serve = true;
    } else if (argument == "--automation") {
      line.automation = true;
    } else if (argument == "--port") {
      char* end = nullptr;
      long port = i + 1 < argc ? std::strtol(argv[++i], &end, 10) : -1;
      line.valid = end != nullptr && *end == '\0' && port >= 0 && port <= 65535;
      line.port = static_cast<int>(port);
    }
  }
  return line;
}

bool hasDisplay() {
  auto set = [](const char* name) { return std::getenv(name) && *std::getenv(name); };
  return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

// How long a stopping program waits for work it cannot cut short: an import between two of its
// files, a catalog being written, a connection the browser-mode server keeps open.
constexpr std::chrono::milliseconds kStopGrace{1000};

// Ends the process once the grace has passed, unless it has ended by then. Every change is on disk
// by the time its operation returns, through atomic writes, so ending mid-way leaves the data as a
// crash would, which each store survives; a lingering process, though, holds the library and keeps
// the user waiting.
void endAfterGrace() {
  std::thread([] {
    std::this_thread::sleep_for(kStopGrace);
    std::_Exit(0);
  }).detach();
}

int fatal(const std::string& message) {
  std::time_t now = std::time(nullptr);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", std::localtime(&now));
  std::fprintf(stderr, "%s %s\n", stamp, message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine line = parseCommandLine(argc, argv);
  if (!line.valid) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  if (!line.serve && !hasDisplay()) {
    std::fputs(kUsage, stderr);
    return 1;
  }

  app::App app;
  // In the window, the back end (a large catalog takes a good part of a second to load) is made
  // while GTK and the web engine start; the start-up hook waits for it before the page can ask
  // anything, and before a start-up failure is shown.
  std::thread backend;
  if (line.serve) {
    app.initBackend();
  } else {
    backend = std::thread([&app] { app.initBackend(); });
  }
  auto backendReady = [&backend] {
    if (backend.joinable()) backend.join();
  };
  shell::Bridge bridge{
      .call =
          [&app](std::string_view method, std::string_view arguments) {
            return app::callBoundMethod(app, method, arguments);
          },
      .content =
          [&app](const assets::HttpRequest& request) {
            return app.AssetHandler().ServeHTTP(request);
          },
      .startup =
          [&app, &backendReady](shell::Shell& context) {
            backendReady();
            app.startup(context);
          },
      .secondInstance = [&app] { app.secondInstance(); },
      .stopping =
          [&app, &backendReady] {
            backendReady();
            app.stopping();
            endAfterGrace();
          },
  };
  if (line.serve) {
    // With a display, the file dialogs of an import still open natively.
    shell::BrowserShell browser(hasDisplay() ? shell::startNativeDialogs() : nullptr,
                                app.uploads());
    if (auto ran = browser.run(bridge, line.port); !ran) {
      std::fprintf(stderr, "%s\n", ran.error().message.c_str());
      return 1;
    }
    return 0;
  }
  const char* dataFolder = std::getenv("WEBVIEW2_USER_DATA_FOLDER");
  shell::DesktopShell desktop;
  auto ran = desktop.run(bridge, {.singleInstance = !app::testMode(),
                                  .webviewDataFolder = dataFolder != nullptr ? dataFolder : "",
                                  .automation = line.automation});
  // A second launch hands over to the first program and never starts; its back end is done too.
  backendReady();
  if (!ran) return fatal(ran.error().message);
  return 0;
}
