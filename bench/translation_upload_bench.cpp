// Submitting a large image work for translation: the upload is prepared into the pending file and
// sent to the stand-in service, which runs as a program of its own so that only the client's
// memory is measured. Reports wall time (preparation, sending, total) and the client process's
// peak resident memory during the submission beside the size of the pages' Base64 text.
//
//   build/bench/translation_upload_bench [MiB of pages, default 200] [folder]

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "assets/handler.h"
#include "bench_support.h"
#include "library/library.h"
#include "translation/client.h"
#include "vault/vault.h"

namespace {

using namespace vellora;
using namespace vellora::bench;
namespace fs = std::filesystem;

constexpr std::size_t kPageBytes = std::size_t{2} << 20;
constexpr double kMiB = 1 << 20;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "translation_upload_bench: %s\n", what.c_str());
  std::exit(1);
}

// A field of /proc/self/status, in bytes ("VmHWM", "VmRSS").
double statusBytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field + ":")) return std::stod(line.substr(field.size() + 1)) * 1024;
  }
  die("no " + field + " in /proc/self/status");
}

// The stand-in service as a child process, on a free port.
class Standin {
 public:
  Standin() {
    int out[2];
    if (::pipe(out) != 0) die("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string program = STANDIN_BINARY;
    char* argv[] = {program.data(), nullptr};
    if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0) {
      die("cannot start " + program);
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The first line is the service's address.
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') url_ += c;
    ::close(out[0]);
    if (!url_.starts_with("http://127.0.0.1:")) die("the stand-in printed no address");
  }
  ~Standin() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  Standin(const Standin&) = delete;
  Standin& operator=(const Standin&) = delete;

  const std::string& url() const { return url_; }

 private:
  pid_t pid_ = -1;
  std::string url_;
};

}  // namespace

int main(int argc, char** argv) {
  std::size_t mebibytes = argc > 1 ? std::stoul(argv[1]) : 200;
  fs::path base = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "vellora-upload-bench";
  fs::remove_all(base);
  fs::create_directories(base / "pages");

  // Photos do not compress; neither do these.
  std::size_t total = mebibytes << 20;
  std::size_t files = (total + kPageBytes - 1) / kPageBytes;
  double encoded = 0;
  {
    std::mt19937_64 random(7);
    std::string page(kPageBytes, '\0');
    for (std::size_t i = 0; i < files; ++i) {
      std::size_t size = std::min(kPageBytes, total - i * kPageBytes);
      for (std::size_t at = 0; at + 8 <= size; at += 8) {
        std::uint64_t value = random();
        std::memcpy(page.data() + at, &value, 8);
      }
      char name[32];
      std::snprintf(name, sizeof name, "page-%04zu.jpg", i + 1);
      std::ofstream(base / "pages" / name, std::ios::binary)
          .write(page.data(), static_cast<std::streamsize>(size));
      encoded += 4.0 * double((size + 2) / 3);
    }
  }

  Standin service;
  ::setenv("VELLORA_TRANSLATION_URL", service.url().c_str(), 1);
  { std::ofstream(base / "machine-id") << "0123456789abcdef0123456789abcdef\n"; }
  auto keys = vault::NewPlatformVault((base / "config").string(), (base / "machine-id").string());
  auto books = library::Library::New((base / "data/bookshelf").string(), assets::kBookPrefix);
  if (!books || !(*books)->Initialize("")) die("cannot open the library");
  auto imported = (*books)->ImportPaths({(base / "pages").string()}, {});
  if (!imported || imported->result.added != 1) die("cannot import the pages");
  std::string bookId = imported->snapshot.books[0].id;

  auto client = translation::Client::New((base / "data").string(), **books, *keys,
                                         [](const std::string&) -> Status { return {}; }, "",
                                         {.defaultEndpoint = service.url()});
  if (!client->Initialize()) die("cannot open the client");
  if (auto signedIn = client->Login("login", "demo@example.com", "demo-password", false);
      !signedIn) {
    die("cannot sign in: " + signedIn.error().message);
  }
  std::string pendingFile = (base / "data/translation-pending.json").string();

  // The peak from here on is the submission's own ("5" resets the high-water mark).
  std::ofstream("/proc/self/clear_refs") << "5";
  double baseline = statusBytes("VmRSS");
  auto start = Clock::now();
  auto submitted = client->Submit(bookId, "ja", "zh-Hans");
  if (!submitted) die("submission refused: " + submitted.error().message);
  double answered = millisecondsSince(start);
  double prepared = 0;
  for (;;) {
    if (prepared == 0 && fs::exists(pendingFile)) prepared = millisecondsSince(start);
    auto state = client->Me();
    if (state && !state->uploading) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  double done = millisecondsSince(start);
  double peak = statusBytes("VmHWM");

  translation::TranslationState state = client->StatusRefresh();
  if (state.pending || state.tasks.size() != 1) die("upload not confirmed: " + state.error);
  std::printf(
      "translation upload: %zu pages, %.0f MiB, Base64 %.1f MiB: answered %.0f ms, prepared "
      "%.0f ms, sent and confirmed %.0f ms; peak resident %.1f MiB (baseline %.1f MiB, %.1f MiB "
      "above it = %.3fx the Base64 size)\n",
      files, double(total) / kMiB, encoded / kMiB, answered, prepared, done, peak / kMiB,
      baseline / kMiB, (peak - baseline) / kMiB, (peak - baseline) / encoded);
  client.reset();
  fs::remove_all(base);
  return 0;
}
