/*
 * Stores browser uploads on disk in batches and hands each finished batch to the library. begin
 * registers a batch with a claimed staging folder. receive checks the limits and the relative
 * name, then opens a temporary file for an IncomingFile to fill; finish renames that file through
 * place, and settle updates the batch's counts. import marks the batch, has the library move and
 * import it into the kept folder, then deletes the files no work refers to. One mutex guards the
 * batch map, while disk writes and library calls run outside it.
 */
#include "app/upload_staging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <unordered_set>
#include <vector>

#include "common/files.h"
#include "common/json.h"
#include "common/random.h"

namespace vellora::app {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTemporaryPrefix = ".vellora-part-";
constexpr std::string_view kCannotStore = "上传的文件无法保存：";
constexpr int kStatusBadRequest = 400;
constexpr int kStatusNotFound = 404;
constexpr int kStatusConflict = 409;
constexpr int kStatusTooLarge = 413;
constexpr int kStatusServerError = 500;
constexpr int kStatusNoSpace = 507;

Error withStatus(std::string_view message, int status) {
  return Error{.message = std::string(message), .status = status};
}

// A name the file system refuses is the sender's fault; anything else is the host's.
Error storingFailure(int errnum) {
  // Turns an errno from mkdir, open, write, close or rename into an error: name problems give 400,
  // a full disk or quota gives 507, and anything else gives 500, with the system's error text
  // appended.
  switch (errnum) {
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ:
    case ENOTDIR:
    case EEXIST: return withStatus(kInvalidUploadName, kStatusBadRequest);
    case ENOSPC:
    case EDQUOT:
      return withStatus(std::string(kCannotStore) + std::strerror(errnum), kStatusNoSpace);
    default:
      return withStatus(std::string(kCannotStore) + std::strerror(errnum), kStatusServerError);
  }
}

// The parts of an uploaded file's relative name; nothing when a part could lead out of the
// batch's folder or names nothing ("", ".", "..", a leading "/", a NUL).
std::optional<std::vector<std::string>> nameParts(std::string_view name) {
  // An embedded NUL would cut the name short at the C calls, so a name containing one is refused
  // outright.
  if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t end = name.find('/', start);
    std::string_view part = name.substr(start, end == std::string_view::npos ? end : end - start);
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    parts.emplace_back(part);
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// "name (2).ext" for the second file of that name; a leading dot is not an extension.
std::string numberedName(std::string_view base, int number) {
  if (number == 1) return std::string(base);
  std::size_t dot = base.rfind('.');
  // A dot at index 0 leaves the whole base as the stem, so ".cfg" numbered 2 becomes ".cfg (2)",
  // while "a.tar.gz" becomes "a.tar (2).gz" because only the last dot counts.
  if (dot == std::string_view::npos || dot == 0) dot = base.size();
  return std::string(base.substr(0, dot)) + " (" + std::to_string(number) + ")" +
         std::string(base.substr(dot));
}

// Moves `from` to `to` unless `to` exists. File systems without an atomic no-replace rename
// (network shares) get a link and an unlink, which fail the same way on an existing name.
int moveWithoutReplacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // Only EINVAL or ENOSYS, meaning the flag or the call is unsupported, lead to the fallback;
  // EEXIST and every other error go straight back.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // link fails with EEXIST on a taken name, so the caller's numbering loop still works; the unlink
  // result is ignored because the file is already in place.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

void removeQuietly(const std::string& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

// Deletes every file below `folder` that is not in `kept`, and the folders left empty; true when
// `folder` itself is empty afterwards.
bool pruneUnreferenced(const fs::path& folder, const std::unordered_set<std::string>& kept) {
  std::error_code error;
  bool empty = true;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    std::error_code ignored;
    // Real folders are recursed into, but a link to a folder is handled like a file, so pruning
    // never follows links out of the tree.
    if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
      if (pruneUnreferenced(entry.path(), kept)) {
        fs::remove(entry.path(), ignored);
      } else {
        empty = false;
      }
    } else if (kept.contains(entry.path().string())) {
      empty = false;
    } else {
      fs::remove(entry.path(), ignored);
    }
  }
  return empty && !error;
}

// Works hold resolved paths; folders are compared with them in the same form.
std::string resolved(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), std::free);
  return real ? std::string(real.get()) : path;
}

Result<library::ImportOptions> decodeOptions(std::string_view text) {
  auto value = json::parse(text.empty() ? std::string_view("{}") : text);
  if (!value) return std::unexpected(withStatus(value.error().message, kStatusBadRequest));
  if (value->is_null()) return library::ImportOptions{};
  auto options = json::decodeAs<library::ImportOptions>(*value);
  if (!options) return std::unexpected(withStatus(options.error().message, kStatusBadRequest));
  return options;
}

}  // namespace

// Represents one file being received, written into a temporary file at the batch's top level.
// Either finish moves that file to its final name, or the destructor deletes it. In both cases
// settle runs exactly once for the file.
class UploadStaging::IncomingFile final : public Incoming {
 public:
  IncomingFile(UploadStaging& owner, std::string batch, std::string name, std::string temporary,
               int fd, std::uint64_t size)
      : owner_(owner),
        batch_(std::move(batch)),
        name_(std::move(name)),
        temporary_(std::move(temporary)),
        fd_(fd),
        size_(size) {}

  ~IncomingFile() override {
    if (fd_ >= 0) ::close(fd_);
    // A finished file was already settled with nothing to give back; otherwise the partial file is
    // deleted and its whole announced size returns to the batch's budget.
    if (finished_) return;
    ::unlink(temporary_.c_str());
    owner_.settle(batch_, size_);
  }

  Status write(std::string_view bytes) override {
    // The check is written as size_ - received_ so it never overflows; for example, size 10 with 7
    // received accepts at most 3 more bytes.
    if (bytes.size() > size_ - received_) {
      return std::unexpected(withStatus("more bytes than announced", kStatusBadRequest));
    }
    while (!bytes.empty()) {
      ssize_t written = ::write(fd_, bytes.data(), bytes.size());
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) return std::unexpected(storingFailure(errno));
      bytes.remove_prefix(static_cast<std::size_t>(written));
      received_ += static_cast<std::uint64_t>(written);
    }
    return {};
  }

  Result<std::string> finish() override {
    if (received_ != size_) return fail("the upload ended before its last byte");
    int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) return std::unexpected(storingFailure(errno));
    // If placing fails, finished_ stays false, so the destructor unlinks the temporary file and
    // returns the bytes.
    auto placed = owner_.place(batch_, temporary_, name_);
    if (!placed) return placed;
    finished_ = true;
    // The bytes stay counted against the batch because the placed file now occupies them; only the
    // receiving count drops.
    owner_.settle(batch_, 0);
    return placed;
  }

 private:
  UploadStaging& owner_;
  const std::string batch_;
  const std::string name_;
  const std::string temporary_;
  int fd_;
  const std::uint64_t size_;
  std::uint64_t received_ = 0;
  bool finished_ = false;
};

UploadStaging::UploadStaging(library::Library& library, std::string stagingDir, std::string keptDir,
                             Limits limits)
    : library_(library),
      stagingDir_(std::move(stagingDir)),
      keptDir_(std::move(keptDir)),
      limits_(limits) {}

UploadStaging::~UploadStaging() = default;

void UploadStaging::removeLeftovers() {
  std::error_code missing;
  for (const fs::directory_entry& entry : fs::directory_iterator(stagingDir_, missing)) {
    // An entry is removed only when no live process claims it, and the claim is held while the
    // entry is being removed.
    if (auto claim = Claim::Abandoned(entry.path())) removeQuietly(entry.path());
  }
  std::string kept = resolved(keptDir_);
  std::vector<std::string> referenced = library_.PathsWithin(kept);
  std::unordered_set<std::string> keep(referenced.begin(), referenced.end());
  for (const fs::directory_entry& entry : fs::directory_iterator(kept, missing)) {
    auto claim = Claim::Abandoned(entry.path());
    if (!claim) continue;  // being imported by a live process
    std::error_code gone;
    // Non-folder entries directly in the kept folder are removed, as are batches whose every file
    // is unreferenced; a batch with any referenced file stays, stripped down to those files.
    if (!entry.is_directory(gone) || pruneUnreferenced(entry.path(), keep)) {
      removeQuietly(entry.path());
    }
  }
}

std::string UploadStaging::stagedFolder(std::string_view batch) const {
  return joinPath(stagingDir_, batch);
}

Result<std::string> UploadStaging::begin() {
  std::vector<std::string> abandoned;
  std::string id = randomHex(16);
  {
    std::lock_guard lock(mu_);
    auto time = now();
    for (auto it = batches_.begin(); it != batches_.end();) {
      // Only idle batches expire: none with a file being received, none being imported, and none
      // used within kAbandonedAfter.
      if (it->second.receiving == 0 && !it->second.importing &&
          time - it->second.used > kAbandonedAfter) {
        abandoned.push_back(it->first);
        it = batches_.erase(it);
      } else {
        ++it;
      }
    }
    auto claim = Claim::NewFolder(stagedFolder(id));
    if (!claim) return std::unexpected(claim.error());
    batches_.emplace(id, Batch{.claim = std::move(*claim), .used = time});
  }
  // Expired folders are deleted after the lock is released, so slow disk work does not hold up
  // calls on other batches.
  for (const std::string& gone : abandoned) removeQuietly(stagedFolder(gone));
  return id;
}

Result<std::unique_ptr<shell::Uploads::Incoming>> UploadStaging::receive(std::string_view batch,
                                                                         std::string_view name,
                                                                         std::uint64_t size) {
  std::lock_guard lock(mu_);
  auto found = batches_.find(batch);
  // An importing batch takes no more files, so the set of files the library is given cannot
  // change.
  if (found == batches_.end() || found->second.importing) {
    return std::unexpected(withStatus(kUploadNotFound, kStatusNotFound));
  }
  if (size > limits_.fileBytes) {
    return std::unexpected(withStatus(kUploadFileTooLarge, kStatusTooLarge));
  }
  Batch& state = found->second;
  // The remaining budget is computed without underflow; for example, a limit of 100 with 90
  // already used admits a 10-byte file but refuses an 11-byte one.
  if (size > limits_.uploadBytes - std::min(state.bytes, limits_.uploadBytes)) {
    return std::unexpected(withStatus(kUploadTooLarge, kStatusTooLarge));
  }
  auto parts = nameParts(name);
  if (!parts) return std::unexpected(withStatus(kInvalidUploadName, kStatusBadRequest));

  // Folders are made under the lock, so that a batch discarded meanwhile is never made again.
  std::string folder = stagedFolder(batch);
  for (std::size_t i = 0; i + 1 < parts->size(); ++i) {
    folder = joinPath(folder, (*parts)[i]);
    if (::mkdir(folder.c_str(), 0755) == 0) continue;
    struct stat info {};
    if (errno == EEXIST && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
    // A file already sitting where a folder is needed is reported as ENOTDIR, which maps to the
    // invalid-name error.
    return std::unexpected(storingFailure(errno == EEXIST ? ENOTDIR : errno));
  }
  // The temporary file gets a random name, and O_EXCL makes a name collision fail instead of two
  // uploads sharing one file.
  std::string temporary =
      joinPath(stagedFolder(batch), std::string(kTemporaryPrefix) + randomHex(8));
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(storingFailure(errno));
  // The full announced size is reserved now, before any byte arrives, so files arriving at the
  // same time cannot together exceed the batch limit.
  state.bytes += size;
  state.receiving += 1;
  state.used = now();
  std::string joined = (*parts)[0];
  for (std::size_t i = 1; i < parts->size(); ++i) joined += "/" + (*parts)[i];
  return std::make_unique<IncomingFile>(*this, std::string(batch), std::move(joined),
                                        std::move(temporary), fd, size);
}

Result<std::string> UploadStaging::place(std::string_view batch, const std::string& temporary,
                                         const std::string& name) {
  std::lock_guard lock(mu_);
  if (!batches_.contains(batch)) {
    return std::unexpected(withStatus(kUploadNotFound, kStatusNotFound));
  }
  std::size_t slash = name.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  // Tries "a/b.jpg", then "a/b (2).jpg", and so on until a name is free; any error other than
  // EEXIST stops the loop.
  for (int number = 1;; ++number) {
    std::string relative = folder + numberedName(base, number);
    int failure = moveWithoutReplacing(temporary, joinPath(stagedFolder(batch), relative));
    if (failure == 0) return relative;
    if (failure != EEXIST) return std::unexpected(storingFailure(failure));
  }
}

void UploadStaging::settle(std::string_view batch, std::uint64_t unused) {
  std::lock_guard lock(mu_);
  auto found = batches_.find(batch);
  if (found == batches_.end()) return;
  found->second.bytes -= std::min(unused, found->second.bytes);
  found->second.receiving -= 1;
  found->second.used = now();
}

Status UploadStaging::discard(std::string_view batch) {
  {
    std::lock_guard lock(mu_);
    auto found = batches_.find(batch);
    if (found == batches_.end()) return {};
    // An importing batch cannot be removed here, so it is only flagged, and import deletes it if
    // the library refuses the batch.
    if (found->second.importing) {
      found->second.discarded = true;
      return {};
    }
    batches_.erase(found);
  }
  // Files still arriving write into unlinked files and find their batch gone when they finish.
  removeQuietly(stagedFolder(batch));
  return {};
}

Result<std::string> UploadStaging::import(std::string_view batch, std::string_view optionsJson) {
  auto options = decodeOptions(optionsJson);
  if (!options) return std::unexpected(options.error());
  {
    std::lock_guard lock(mu_);
    auto found = batches_.find(batch);
    if (found == batches_.end() || found->second.importing) {
      return std::unexpected(withStatus(kUploadNotFound, kStatusNotFound));
    }
    // All files must be finished first, since an open file would still be writing into the folder
    // being imported.
    if (found->second.receiving > 0) {
      return std::unexpected(withStatus(kUploadUnfinished, kStatusConflict));
    }
    // From here on, only this import may remove the batch, which is why the lookup after the
    // library call can rely on finding it.
    found->second.importing = true;
  }

  // Works refer to image folders and issues where they lie, so the library moves the batch out of
  // the staging folder before anything refers to it.
  std::string staged = stagedFolder(batch);
  std::string kept = joinPath(keptDir_, batch);
  auto made = makeDirectories(keptDir_);
  // Runs without the lock because an import may take long; when the kept folder cannot be made,
  // that error stands in as the import result.
  Result<library::ImportResult> imported =
      made ? library_.ImportFolderContents(staged, kept, *options) : std::unexpected(made.error());

  Claim claim;
  {
    std::lock_guard lock(mu_);
    auto found = batches_.find(batch);
    Batch& state = found->second;
    if (!imported && exists(staged)) {
      // Refused before it moved: the batch can be imported again, with other options.
      state.importing = false;
      state.used = now();
      // A discard requested during the import is carried out now; otherwise the batch stays, ready
      // to be imported again.
      if (!state.discarded) return std::unexpected(imported.error());
      batches_.erase(found);
      removeQuietly(staged);
      return std::unexpected(imported.error());
    }
    // Claimed until its unused files are gone, so that no other start sweeps it meanwhile.
    claim = std::move(state.claim);
    batches_.erase(found);
  }
  std::string root = resolved(kept);
  std::vector<std::string> referenced = library_.PathsWithin(root);
  // Even after a failed import that had already moved the batch, unreferenced files are pruned,
  // and the batch folder is removed when nothing in it is used.
  if (pruneUnreferenced(root, {referenced.begin(), referenced.end()})) removeQuietly(root);

  if (!imported) return std::unexpected(imported.error());
  return json::encode(*imported);
}

}  // namespace vellora::app
