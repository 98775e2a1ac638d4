#pragma once

// The program run as a child process by the tests that talk to it over HTTP.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vellora::testing {

using namespace std::chrono_literals;

// The program as a child process: standard output on a pipe (the address line), standard error
// into a file, so a chatty child can never block on a full pipe.
class Program {
 public:
  Program(const std::string& binary, const std::vector<std::string>& arguments,
          const std::vector<std::string>& environment, const std::string& errorFile) {
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);

    std::vector<std::string> argumentTexts{binary};
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : argumentTexts) argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<std::string> environmentTexts = environment;
    std::vector<char*> envp;
    for (std::string& text : environmentTexts) envp.push_back(text.data());
    envp.push_back(nullptr);

    int spawned = ::posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    output_ = pipeEnds[0];
    if (spawned != 0) {
      pid_ = -1;
      throw std::runtime_error("cannot start " + binary);
    }
  }

  ~Program() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(output_);
  }

  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The first line written to standard output, without its line feed; empty when none came in time
  // or the program closed its output first.
  std::string firstLine(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string line;
    while (true) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left <= 0ms) return {};
      pollfd ready{.fd = output_, .events = POLLIN, .revents = 0};
      if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
      char c = 0;
      if (::read(output_, &c, 1) != 1) return {};
      if (c == '\n') return line;
      line += c;
    }
  }

  // Only while it runs: a pid of -1 would signal every process we may signal.
  void signal(int number) const {
    if (pid_ > 0) ::kill(pid_, number);
  }

  // The wait status once the program has ended; nothing when it was still running at the deadline
  // (it is then killed).
  std::optional<int> waitForExit(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      int status = 0;
      pid_t ended = ::waitpid(pid_, &status, WNOHANG);
      if (ended == pid_) {
        pid_ = -1;
        return status;
      }
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(10ms);
    }
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
};

// Browser mode's address line, "Vellora: http://127.0.0.1:PORT/?token=TOKEN": its port and token.
struct Address {
  int port = 0;
  std::string token;
};

inline std::optional<Address> readAddressLine(const std::string& line) {
  static const std::regex kLine(R"(Vellora: http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64}))");
  std::smatch match;
  if (!std::regex_match(line, match, kLine)) return std::nullopt;
  return Address{std::stoi(match[1].str()), match[2].str()};
}

}  // namespace vellora::testing
