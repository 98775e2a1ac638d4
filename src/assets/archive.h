#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

// A zip file on disk (a CBZ, an EPUB), opened read-only; closed with the object.
class Archive {
 public:
  // Entries are inflated whole into memory, so one that declares more than this is refused
  // before anything is read: a few bytes of a hostile archive could otherwise ask for gigabytes.
  static constexpr std::uint64_t kMaxEntryBytes = std::uint64_t{256} << 20;

  // Fails with libzip's text, such as "Not a zip archive", for anything it cannot read.
  static Result<Archive> open(const std::string& path);

  // In the archive's own order: element i is the entry with index i.
  std::vector<ArchiveEntry> entries() const;
  // Fails for an index past the end.
  Result<ArchiveEntry> entry(std::uint64_t index) const;

  // The whole inflated entry. Fails for an index past the end, an entry above kMaxEntryBytes, an
  // encrypted entry, data that inflates to another size than declared and a CRC mismatch.
  Result<std::string> read(std::uint64_t index) const;

 private:
  struct Close {
    void operator()(zip* archive) const;
  };
  explicit Archive(zip* archive) : archive_(archive) {}

  std::unique_ptr<zip, Close> archive_;
};

}  // namespace vellora::assets
