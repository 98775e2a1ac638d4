#include "assets/archive.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <limits>

namespace vellora::assets {
namespace {

std::string errorText(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

struct CloseFile {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using OpenEntry = std::unique_ptr<zip_file_t, CloseFile>;

// Reads an open entry to its end. libzip checks the CRC only once the end is reached, so the
// loop always runs until zip_fread reports it, even when the declared size is already there.
Result<std::string> readToEnd(zip_file_t* file, std::uint64_t declared) {
  std::string data;
  // Only reserved: pages the data never reaches are never touched.
  data.reserve(declared);
  std::array<char, 64 * 1024> buffer;
  while (true) {
    zip_int64_t count = zip_fread(file, buffer.data(), buffer.size());
    if (count < 0) return fail(zip_file_strerror(file));
    if (count == 0) break;
    if (std::uint64_t(count) > declared - data.size()) {
      return fail("Entry holds more data than its declared size");
    }
    data.append(buffer.data(), std::size_t(count));
  }
  if (data.size() != declared) return fail("Entry holds less data than its declared size");
  return data;
}

}  // namespace

void write(json::Writer& writer, const ArchiveEntry& entry) {
  writer.beginObject();
  writer.field("name", entry.name);
  // Zip64 sizes may exceed what JSON integers here hold; such an entry is refused anyway.
  writer.field("size", std::int64_t(std::min<std::uint64_t>(
                           entry.size, std::numeric_limits<std::int64_t>::max())));
  writer.field("folder", entry.folder);
  writer.endObject();
}

void Archive::Close::operator()(zip* archive) const { zip_discard(archive); }

Result<Archive> Archive::open(const std::string& path) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (archive == nullptr) return fail(errorText(code));
  return Archive(archive);
}

std::vector<ArchiveEntry> Archive::entries() const {
  zip_int64_t count = zip_get_num_entries(archive_.get(), 0);
  std::vector<ArchiveEntry> list;
  list.reserve(std::size_t(std::max<zip_int64_t>(count, 0)));
  for (zip_int64_t i = 0; i < count; ++i) {
    // An entry libzip cannot describe keeps its place, so positions stay libzip's indexes.
    list.push_back(entry(std::uint64_t(i)).value_or(ArchiveEntry{}));
  }
  return list;
}

Result<ArchiveEntry> Archive::entry(std::uint64_t index) const {
  zip_stat_t stat;
  zip_stat_init(&stat);
  // Raw: without it libzip would convert names lacking the UTF-8 flag from code page 437.
  if (zip_stat_index(archive_.get(), index, ZIP_FL_ENC_RAW, &stat) != 0) {
    return fail(zip_strerror(archive_.get()));
  }
  ArchiveEntry found;
  if ((stat.valid & ZIP_STAT_NAME) != 0) found.name = stat.name;
  if ((stat.valid & ZIP_STAT_SIZE) != 0) found.size = stat.size;
  found.folder = found.name.ends_with('/');
  return found;
}

Result<std::string> Archive::read(std::uint64_t index) const {
  auto found = entry(index);
  if (!found) return std::unexpected(found.error());
  if (found->size > kMaxEntryBytes) return fail("Entry is larger than 256 MiB");
  OpenEntry file(zip_fopen_index(archive_.get(), index, 0));
  if (!file) return fail(zip_strerror(archive_.get()));
  return readToEnd(file.get(), found->size);
}

}  // namespace vellora::assets
