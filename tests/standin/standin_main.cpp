// The stand-in translation service as a program, for pointing the real app at it by hand:
//
//   standin_service [--port N]
//   VELLORA_TRANSLATION_URL=<the printed address> vellora
//
// Standard input takes commands that stand for the outside world: "pay <order id>", "close <order
// id>" and "advance" (one page of every running task).

#include <signal.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "standin_service.h"

namespace {

constexpr std::string_view kDemoEmail = "demo@example.com";
constexpr std::string_view kDemoPassword = "demo-password";
constexpr long long kDemoBalance = 1000;

int usage() {
  std::fprintf(stderr, "usage: standin_service [--port N]\n");
  return 2;
}

bool parsePort(std::string_view text, int& port) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  return error == std::errc() && end == text.data() + text.size() && port >= 0 && port <= 65535;
}

// Reads commands until standard input ends; a closed input simply leaves the service running.
void readCommands(vellora::standin::Service& service) {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    std::string argument;
    words >> command >> argument;
    try {
      if (command == "pay" || command == "close") {
        service.setOrderState(argument, command == "pay" ? "paid" : "closed");
        std::printf("order %s: %s\n", argument.c_str(), command == "pay" ? "paid" : "closed");
      } else if (command == "advance") {
        service.advanceTasks();
        std::printf("tasks advanced\n");
      } else if (!command.empty()) {
        std::printf("commands: pay <order id> | close <order id> | advance\n");
      }
    } catch (const std::invalid_argument& error) {
      std::printf("%s\n", error.what());
    }
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument == "--port" && i + 1 < argc) {
      if (!parsePort(argv[++i], port)) return usage();
    } else if (argument.starts_with("--port=")) {
      if (!parsePort(argument.substr(7), port)) return usage();
    } else {
      return usage();
    }
  }

  // Blocked before any thread starts, so only sigwait below sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  vellora::standin::Service service;
  try {
    service.start(port);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "standin_service: %s\n", error.what());
    return 1;
  }
  std::string demo =
      service.addAccount(std::string(kDemoEmail), std::string(kDemoPassword), kDemoBalance);
  service.addMessage(demo, {{"title", "欢迎使用 Vellora"},
                            {"body", "这是测试服务的示例账号，充值与翻译都不会产生真实费用。"}});

  std::printf("%s\n", service.url().c_str());
  std::printf("demo account: %s / %s (%lld points)\n", kDemoEmail.data(), kDemoPassword.data(),
              kDemoBalance);
  std::printf("commands on standard input: pay <order id> | close <order id> | advance\n");
  std::fflush(stdout);

  // Detached: a read from a terminal cannot be interrupted, and the process ends anyway.
  std::thread(readCommands, std::ref(service)).detach();

  int received = 0;
  sigwait(&stopSignals, &received);
  service.stop();
  // Ends without destructors: the command reader may still hold the service.
  std::fflush(stdout);
  std::_Exit(0);
}
