// The stand-in translation service as a program, for pointing the real app at it by hand:
//
//   standin_service [--port N]
//   VELLORA_TRANSLATION_URL=<the printed address> vellora
//
// Standard input takes commands that stand for the outside world: "pay <order id>", "close <order
// id>", "advance" (one page of every running task), "account <email> <password> <points>" (a
// new account with that balance), "ledger <count>" (that many small point
// adjustments in the demo account's ledger) and "fail <method> <path prefix>" (the next such
// request is answered 503).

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

constexpr const char* kCommands =
    "commands: pay <order id> | close <order id> | advance | account <email> <password> <points> | "
    "ledger <count> | fail <method> <path prefix>";

bool parseCount(std::string_view text, int& count) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  return error == std::errc() && end == text.data() + text.size() && count >= 0 && count <= 1000;
}

bool parsePort(std::string_view text, int& port) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  return error == std::errc() && end == text.data() + text.size() && port >= 0 && port <= 65535;
}

// Reads commands until standard input ends; a closed input simply leaves the service running.
void readCommands(vellora::standin::Service& service, const std::string& demo) {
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
      } else if (command == "account") {
        std::string password;
        long long points = -1;
        words >> password >> points;
        if (argument.empty() || password.empty() || points < 0) {
          throw std::invalid_argument("account <email> <password> <points>");
        }
        service.addAccount(argument, password, points);
        std::printf("account %s: %lld points\n", argument.c_str(), points);
      } else if (command == "ledger") {
        int count = 0;
        if (!parseCount(argument, count)) throw std::invalid_argument("ledger <count>");
        for (int entry = 1; entry <= count; ++entry) {
          service.addLedgerEntry(demo, {{"delta", 1},
                                        {"kind", "adjustment"},
                                        {"business_key", "adjust:" + std::to_string(entry)}});
        }
        std::printf("ledger: %d entries added\n", count);
      } else if (command == "fail") {
        std::string path;
        words >> path;
        if (path.empty()) throw std::invalid_argument("fail <method> <path prefix>");
        service.addFault({.kind = vellora::standin::Fault::Kind::Status,
                          .pathPrefix = path,
                          .method = argument,
                          .times = 1});
        std::printf("next %s %s fails\n", argument.c_str(), path.c_str());
      } else if (!command.empty()) {
        std::printf("%s\n", kCommands);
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
  std::printf("on standard input, %s\n", kCommands);
  std::fflush(stdout);

  // Detached: a read from a terminal cannot be interrupted, and the process ends anyway.
  std::thread(readCommands, std::ref(service), demo).detach();

  int received = 0;
  sigwait(&stopSignals, &received);
  service.stop();
  // Ends without destructors: the command reader may still hold the service.
  std::fflush(stdout);
  std::_Exit(0);
}
