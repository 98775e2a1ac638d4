#include "assets/archive.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>

namespace vellora::assets {
namespace {

// An entry's first bytes are read before its answer starts, so that an entry of up to this size,
// which most chapters and many pictures are, is checked whole and a damaged one refused outright.
constexpr std::size_t kHeadBytes = 64 * 1024;

std::string errorText(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

ArchiveEntry describe(zip_t* handle, std::uint64_t index) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  ArchiveEntry found;
  // Raw: without it libzip would convert names lacking the UTF-8 flag from code page 437. An entry
  // libzip cannot describe keeps its place, so positions stay libzip's indexes.
  if (zip_stat_index(handle, index, ZIP_FL_ENC_RAW, &stat) != 0) return found;
  if ((stat.valid & ZIP_STAT_NAME) != 0) found.name = stat.name;
  if ((stat.valid & ZIP_STAT_SIZE) != 0) found.size = stat.size;
  found.folder = found.name.ends_with('/');
  return found;
}

}  // namespace

// An entry inflated into the reader's buffer as it is read. Reads in rising offsets continue where
// the last one stopped; a read further back starts the entry over (deflate cannot seek back), and
// one further on inflates and discards up to it. Stored entries seek instead.
class EntrySource final : public ByteSource {
 public:
  EntrySource(std::shared_ptr<const Archive> archive, std::uint64_t index, std::uint64_t size,
              bool seekable)
      : archive_(std::move(archive)), index_(index), size_(size), seekable_(seekable) {}
  ~EntrySource() override {
    std::lock_guard lock(archive_->mu_);
    if (file_ != nullptr) zip_fclose(file_);
  }

  // Opens the entry and reads its first bytes; before the source is shared.
  Status start() {
    if (auto opened = reopen(); !opened) return opened;
    head_.resize(std::size_t(std::min<std::uint64_t>(size_, kHeadBytes)));
    std::size_t filled = 0;
    // Once even for an empty entry, whose end is checked like any other.
    do {
      auto got = next(head_.data() + filled, head_.size() - filled);
      if (!got) return std::unexpected(got.error());
      filled += *got;
    } while (filled < head_.size());
    return {};
  }

  std::uint64_t size() const override { return size_; }
  std::chrono::system_clock::time_point modified() const override {
    return archive_->identity().modified;
  }

  Result<std::size_t> read(std::uint64_t offset, char* buffer,
                           std::size_t capacity) const override {
    if (offset >= size_) return 0;
    if (offset < head_.size()) {
      std::size_t count = std::size_t(std::min<std::uint64_t>(capacity, head_.size() - offset));
      std::copy_n(head_.data() + offset, count, buffer);
      return count;
    }
    std::lock_guard lock(mu_);
    if (auto moved = moveTo(offset); !moved) return std::unexpected(moved.error());
    return next(buffer, capacity);
  }

 private:
  Status reopen() const {
    std::lock_guard lock(archive_->mu_);
    if (file_ != nullptr) zip_fclose(file_);
    position_ = 0;
    file_ = zip_fopen_index(archive_->handle_, index_, 0);
    if (file_ == nullptr) return fail(zip_strerror(archive_->handle_));
    return {};
  }

  Status moveTo(std::uint64_t offset) const {
    if (offset == position_) return {};
    if (seekable_) {
      std::lock_guard lock(archive_->mu_);
      if (zip_fseek(file_, zip_int64_t(offset), SEEK_SET) != 0)
        return fail(zip_file_strerror(file_));
      position_ = offset;
      return {};
    }
    if (offset < position_) {
      if (auto opened = reopen(); !opened) return opened;
    }
    std::array<char, 64 * 1024> discarded;
    while (position_ < offset) {
      auto got = next(discarded.data(),
                      std::size_t(std::min<std::uint64_t>(discarded.size(), offset - position_)));
      if (!got) return std::unexpected(got.error());
    }
    return {};
  }

  // The bytes at `position_`, up to the declared size. With the last of them, the data must end as
  // well: libzip compares the CRC only when it reaches the end, and data beyond the declared size
  // means a damaged directory.
  Result<std::size_t> next(char* buffer, std::size_t capacity) const {
    std::lock_guard lock(archive_->mu_);
    std::uint64_t wanted = std::min<std::uint64_t>(capacity, size_ - position_);
    zip_int64_t got = wanted == 0 ? 0 : zip_fread(file_, buffer, wanted);
    if (got < 0) return fail(zip_file_strerror(file_));
    if (got == 0 && wanted > 0) return fail("Entry holds less data than its declared size");
    position_ += std::uint64_t(got);
    if (position_ == size_) {
      char beyond;
      zip_int64_t extra = zip_fread(file_, &beyond, 1);
      if (extra < 0) return fail(zip_file_strerror(file_));
      if (extra > 0) return fail("Entry holds more data than its declared size");
    }
    return std::size_t(got);
  }

  const std::shared_ptr<const Archive> archive_;
  const std::uint64_t index_;
  const std::uint64_t size_;
  const bool seekable_;
  std::string head_;
  // Guards the open entry and its position between the reads of one answer.
  mutable std::mutex mu_;
  mutable zip_file_t* file_ = nullptr;
  mutable std::uint64_t position_ = 0;
};

void write(json::Writer& writer, const ArchiveEntry& entry) {
  writer.beginObject();
  writer.field("name", entry.name);
  // Zip64 sizes may exceed what JSON integers here hold; such an entry is refused anyway.
  writer.field("size", std::int64_t(std::min<std::uint64_t>(
                           entry.size, std::numeric_limits<std::int64_t>::max())));
  writer.field("folder", entry.folder);
  writer.endObject();
}

Archive::Archive(zip* handle, FileIdentity identity) : handle_(handle), identity_(identity) {
  zip_int64_t count = zip_get_num_entries(handle_, 0);
  entries_.reserve(std::size_t(std::max<zip_int64_t>(count, 0)));
  for (zip_int64_t i = 0; i < count; ++i) entries_.push_back(describe(handle_, std::uint64_t(i)));
}

Archive::~Archive() { zip_discard(handle_); }

Result<std::shared_ptr<const Archive>> Archive::open(const OpenFile& file) {
  // libzip owns the descriptor it is given: its own copy, reading the very file that was checked.
  int fd = ::fcntl(file.descriptor(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(Error::fromErrno("dup", "", errno));
  int code = 0;
  zip_t* handle = zip_fdopen(fd, 0, &code);
  if (handle == nullptr) {
    ::close(fd);
    return fail(errorText(code));
  }
  return std::shared_ptr<const Archive>(new Archive(handle, file.identity()));
}

Result<std::shared_ptr<const ByteSource>> Archive::openEntry(std::shared_ptr<const Archive> archive,
                                                             std::uint64_t index) {
  if (index >= archive->entries_.size()) return fail("No such entry");
  std::uint64_t size = archive->entries_[index].size;
  if (size > kMaxEntryBytes) return fail("Entry is larger than 256 MiB");
  zip_stat_t stat;
  zip_stat_init(&stat);
  {
    std::lock_guard lock(archive->mu_);
    if (zip_stat_index(archive->handle_, index, 0, &stat) != 0) {
      return fail(zip_strerror(archive->handle_));
    }
  }
  bool seekable = (stat.valid & ZIP_STAT_COMP_METHOD) != 0 && stat.comp_method == ZIP_CM_STORE &&
                  (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 &&
                  stat.encryption_method == ZIP_EM_NONE;
  auto source = std::make_shared<EntrySource>(std::move(archive), index, size, seekable);
  if (auto started = source->start(); !started) return std::unexpected(started.error());
  return source;
}

Result<std::shared_ptr<const Archive>> ArchiveCache::open(const std::string& path,
                                                          const OpenFile& file) {
  std::shared_ptr<Slot> slot;
  {
    std::lock_guard lock(mu_);
    std::shared_ptr<Slot>& found = slots_[path];
    if (!found || found->identity != file.identity()) {
      found = std::make_shared<Slot>();
      found->identity = file.identity();
    }
    found->lastUse = ++uses_;
    slot = found;
  }
  std::lock_guard reading(slot->reading);
  if (slot->archive) return slot->archive;
  // A failure is not kept: the next request reads the file again.
  auto archive = Archive::open(file);
  if (!archive) return std::unexpected(archive.error());
  slot->archive = *archive;
  std::lock_guard lock(mu_);
  slot->entries = (*archive)->entries().size();
  evictLocked();
  return *archive;
}

// Answers still sending an entry of an evicted archive keep it open until they end.
void ArchiveCache::evictLocked() {
  auto entries = [this] {
    std::uint64_t total = 0;
    for (const auto& [path, slot] : slots_) total += slot->entries;
    return total;
  };
  while (!slots_.empty() && (slots_.size() > limits_.archives || entries() > limits_.entries)) {
    slots_.erase(std::ranges::min_element(slots_, {},
                                          [](const auto& item) { return item.second->lastUse; }));
  }
}

}  // namespace vellora::assets
