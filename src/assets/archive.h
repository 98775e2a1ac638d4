#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "assets/http.h"
#include "common/error.h"
#include "common/json.h"

struct zip;

namespace vellora::assets {

// One entry of a zip archive as its central directory declares it.
struct ArchiveEntry {
  // The name's bytes as stored, without any conversion: the page decodes them as UTF-8 itself.
  std::string name;
  // The declared uncompressed size.
  std::uint64_t size = 0;
  // Whether the name ends with '/'.
  bool folder = false;
};

// {"name": ..., "size": ..., "folder": ...}; a name that is not UTF-8 gets U+FFFD where it breaks.
void write(json::Writer& writer, const ArchiveEntry& entry);

// A zip file on disk (a CBZ, an EPUB), opened read-only with its directory read once; closed with
// the last reference. Threads may share it: libzip's handle is used by one of them at a time.
class Archive {
 public:
  // The page holds an entry whole (a picture, a chapter), so one that declares more than this is
  // refused before anything is read: a few bytes of a hostile archive could otherwise ask for
  // gigabytes.
  static constexpr std::uint64_t kMaxEntryBytes = std::uint64_t{256} << 20;

  // Reads the open file's directory. Fails with libzip's text, such as "Not a zip archive", for
  // anything it cannot read.
  static Result<std::shared_ptr<const Archive>> open(const OpenFile& file);
  ~Archive();
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  // In the archive's own order: element i is the entry with index i.
  const std::vector<ArchiveEntry>& entries() const { return entries_; }
  // The file the archive was read from, as it was then.
  const FileIdentity& identity() const { return identity_; }

  // One entry's bytes, inflated as an answer reads them; the entry's validators are the archive
  // file's. What can be checked before the first byte is: the index, the declared size (at most
  // kMaxEntryBytes), encryption, and for an entry of a few kilobytes all of its data. Data found
  // damaged later (a CRC or size that does not match) fails the read that meets it, before the
  // entry's last byte is handed out, so a damaged entry never reads as complete.
  static Result<std::shared_ptr<const ByteSource>> openEntry(std::shared_ptr<const Archive> archive,
                                                             std::uint64_t index);

 private:
  friend class EntrySource;
  Archive(zip* handle, FileIdentity identity);

  zip* handle_;
  // Held around every call on `handle_` and on the entries opened from it.
  mutable std::mutex mu_;
  FileIdentity identity_;
  std::vector<ArchiveEntry> entries_;
};

// The archives read lately, so that a comic's listing and its pages, requested one by one, read
// its directory once: a directory of 100,000 entries takes more than half a second to read. An
// archive is read afresh once its file's identity changes. Bounded by the number of archives and
// by their entries together, which is what an open archive costs: about 400 bytes an entry, so
// the default holds at most about 80 MB.
class ArchiveCache {
 public:
  struct Limits {
    std::size_t archives = 16;
    std::uint64_t entries = 200'000;
  };
  explicit ArchiveCache(Limits limits) : limits_(limits) {}
  ArchiveCache() : ArchiveCache(Limits{}) {}

  // The archive that `file`, opened from `path`, holds. Requests that arrive together for an
  // archive not yet read wait for one reading of it.
  Result<std::shared_ptr<const Archive>> open(const std::string& path, const OpenFile& file);

 private:
  struct Slot {
    FileIdentity identity;
    std::uint64_t lastUse = 0;
    std::uint64_t entries = 0;
    // Held while the archive is read; null until then, and again when reading it failed.
    std::mutex reading;
    std::shared_ptr<const Archive> archive;
  };
  void evictLocked();

  const Limits limits_;
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<Slot>, std::less<>> slots_;
  std::uint64_t uses_ = 0;
};

}  // namespace vellora::assets
