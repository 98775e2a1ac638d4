/*
 * Tests how the content server answers for archive entries and catalog pages, and the archive
 * cache beneath it. Helpers build zip archives with the system zip tool, patch their headers or
 * data to fake damage, and read answer bodies chunk by chunk as the shells do. ContentServerTest
 * creates a fresh library in a temporary folder with a Handler over it; tests import files written
 * under works/ and then request entry or page URLs through get. ArchiveCacheTest drives
 * ArchiveCache directly and compares the shared pointers it returns to tell a kept archive from a
 * fresh reading. One test starts the program itself with --serve and talks to it over HTTP.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <barrier>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "assets/archive.h"
#include "assets/handler.h"
#include "library/library.h"
#include "program_testing.h"
#include "test_support.h"

namespace vellora::assets {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::readText;
using ::testing::StartsWith;
using testing::TempDir;
using testing::writeText;
using Json = nlohmann::json;

// The exact text, followed by a newline, that a refused catalog page is expected to carry with its
// 404.
constexpr std::string_view kUnreadable = "本地文件不存在或无法读取";

// Letters that deflate to about half: an entry whose compressed data is not one repeated block.
std::string letters(std::size_t size, unsigned seed = 7) {
  // A fixed seed means the same size and seed always give the same text, so expected bytes can be
  // rebuilt at will.
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> letter('a', 'z');
  std::string text(size, ' ');
  for (char& c : text) c = static_cast<char>(letter(random));
  return text;
}

// The body as the shells take it: in rising offsets, a chunk at a time. Fails with the first read
// that fails; `delivered` then says how much had been handed out.
Result<std::string> readBody(const HttpResponse& response, std::size_t* delivered = nullptr,
                             std::size_t chunk = 7000) {
  std::string body;
  std::string buffer(chunk, '\0');
  // The loop stops once the body's declared size is collected; each read asks at the current
  // length, so offsets only rise.
  while (body.size() < response.body.size()) {
    auto got = response.body.read(body.size(), buffer.data(), buffer.size());
    // Set before the result is checked, so after a failed read it counts only the bytes from
    // earlier, successful reads.
    if (delivered != nullptr) *delivered = body.size();
    if (!got) return std::unexpected(got.error());
    // A read returning zero before the declared size would otherwise loop forever.
    if (*got == 0) return fail("the body ended early");
    body.append(buffer, 0, *got);
  }
  if (delivered != nullptr) *delivered = body.size();
  return body;
}

// Runs the zip tool in `folder` on `names` (relative to it) and returns the archive's bytes.
std::string zipped(const std::string& folder, const std::vector<std::string>& names,
                   const std::string& options = "") {
  // zip adds to an existing archive rather than starting over, so the old one is removed first;
  // otherwise a second call would carry the first call's entries along.
  const std::string archive = folder + "/../made.zip";
  // -X leaves out extra file attributes, so local headers have an empty extra field; options such
  // as -0 (store) or -P (password) go before the archive name.
  std::string command = "cd '" + folder + "' && rm -f '" + archive + "' && zip -q -X " + options +
                        " '" + archive + "'";
  for (const std::string& name : names) command += " '" + name + "'";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("zip failed: " + command);
  return readText(archive);
}

// The first entry's uncompressed size as the central directory declares it, which readers go by.
std::string withDeclaredSize(std::string archive, std::uint64_t size) {
  // find returns the first central directory header, which belongs to the first entry.
  std::size_t header = archive.find("PK\x01\x02");
  if (header == std::string::npos) throw std::runtime_error("no central directory");
  // Offset 24 of a central directory header holds the 4-byte little-endian uncompressed size; for
  // 19,999 (0x4E1F) the bytes become 1F 4E 00 00. Only the low 32 bits are written.
  for (int i = 0; i < 4; ++i) archive[header + 24 + i] = static_cast<char>(size >> (8 * i));
  return archive;
}

// The first entry's stored data with one byte changed at `fraction` of its length.
std::string withDamagedData(std::string archive, double fraction) {
  // Reads a little-endian unsigned number of `bytes` bytes starting at `at`.
  auto number = [&](std::size_t at, int bytes) {
    std::size_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | std::uint8_t(archive[at + i]);
    return value;
  };
  // The first local header sits at offset 0: 30 fixed bytes, then the name (length at 26) and
  // extra field (length at 28). For page.bin with no extra field, data starts at 30 + 8 + 0 = 38.
  std::size_t start = 30 + number(26, 2) + number(28, 2);
  // Offset 20 of the central directory header holds the compressed size, the length of the stored
  // data.
  std::size_t length = number(archive.find("PK\x01\x02") + 20, 4);
  // XOR with a nonzero value always changes the byte; with fraction 0.5 and 12,000 stored bytes,
  // the byte at 38 + 6,000 changes.
  archive[start + std::size_t(double(length) * fraction)] ^= 0x55;
  return archive;
}

// A library with works imported from files made in the test, and the content server over it.
class ContentServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The book prefix given here is the one entryUrl and the page URLs start with; Initialize must
    // succeed before any import.
    auto created = library::Library::New(dir / "library", testing::kBookPrefix);
    ASSERT_TRUE(created) << created.error().message;
    library = std::move(*created);
    ASSERT_TRUE(library->Initialize(""));
    // The handler gets a plain pointer while the fixture keeps ownership of the library.
    handler = std::make_unique<Handler>(library.get());
  }

  // Imports the files (or folders) and returns the new works' ids by title.
  std::map<std::string, std::string> import(const std::vector<std::string>& paths) {
    auto imported = library->ImportPaths(paths, {});
    EXPECT_TRUE(imported) << imported.error().message;
    // Any per-file error fails the test, so every damaged archive below must still be accepted at
    // import and fail only when read.
    EXPECT_THAT(imported->result.errors, ::testing::IsEmpty());
    std::map<std::string, std::string> ids;
    // Tests look works up by file or issue name as title; two works with one title would keep only
    // the last id.
    for (const auto& book : imported->snapshot.books) ids[book.title] = book.id;
    return ids;
  }

  // Writes the bytes under works/ and returns the full path, ready for import.
  std::string work(const std::string& name, std::string_view bytes) {
    std::string path = dir / ("works/" + name);
    writeText(path, bytes);
    return path;
  }

  HttpResponse get(const std::string& path,
                   std::vector<std::pair<std::string, std::string>> headers = {}) {
    // Only the status and headers are set here; the body is read afterwards through its read
    // method.
    return handler->ServeHTTP(HttpRequest{.method = "GET", .path = path, .headers = headers});
  }

  std::string entryUrl(const std::string& id, std::uint64_t index) {
    // Entry indexes count from 0 in the archive's order.
    return std::string(testing::kBookPrefix) + id + "/entry/" + std::to_string(index);
  }

  TempDir dir;
  std::unique_ptr<library::Library> library;
  std::unique_ptr<Handler> handler;
};

// A deflated and a stored archive, each holding one entry well past the bytes read before an
// answer starts, so that reads go through inflating (or seeking) on demand.
class EntryRangesTest : public ContentServerTest {
 protected:
  void SetUp() override {
    ContentServerTest::SetUp();
    // An ASSERT inside the base SetUp returns only from that function, so this check keeps the
    // rest from running after it failed.
    if (HasFatalFailure()) return;
    writeText(dir / "content/page.bin", content);
    // The same content twice, deflated (zip's default) and stored with -0, so both ways of reading
    // an entry are covered.
    work("deflated.cbz", zipped(dir / "content", {"page.bin"}));
    work("stored.cbz", zipped(dir / "content", {"page.bin"}, "-0"));
    ids = import({dir / "works/deflated.cbz", dir / "works/stored.cbz"});
  }

  // Random letters give no long repeats, so compressed data runs over the whole entry rather than
  // one repeated block.
  const std::string content = letters(200'000);
  std::map<std::string, std::string> ids;
};

TEST_F(EntryRangesTest, RangesAndConditionsAreAnsweredAsForFiles) {
  struct Part {
    std::size_t start;
    std::size_t length;
  };
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
    std::vector<Part> parts;  // several: multipart/byteranges in this order
    std::string text;         // the plain-text answer of a refusal
  };
  const std::size_t size = content.size();
  for (const char* title : {"deflated", "stored"}) {
    SCOPED_TRACE(title);
    const std::string url = entryUrl(ids.at(title), 0);
    // The date from a plain GET serves as If-Range and If-Modified-Since value, and every answer,
    // refusals included, must carry it.
    const std::string date(get(url).header("Last-Modified"));
    ASSERT_FALSE(date.empty());
    // Worked ranges for size 200,000: bytes=-10 and bytes=199990- both mean 199,990 to 199,999;
    // bytes=200000- starts at the size and overlaps nothing; 9-1 ends before it starts. An
    // If-Range date that differs drops the Range and sends everything with 200.
    const Case cases[] = {
        {"whole", {}, 200, {{0, size}}, ""},
        {"first bytes", {{"Range", "bytes=0-9"}}, 206, {{0, 10}}, ""},
        {"past the head", {{"Range", "bytes=100000-100009"}}, 206, {{100000, 10}}, ""},
        {"suffix", {{"Range", "bytes=-10"}}, 206, {{size - 10, 10}}, ""},
        {"open end", {{"Range", "bytes=199990-"}}, 206, {{199990, 10}}, ""},
        {"several, going back",
         {{"Range", "bytes=150000-150004,70000-70009,0-1"}},
         206,
         {{150000, 5}, {70000, 10}, {0, 2}},
         ""},
        {"past the end", {{"Range", "bytes=200000-"}}, 416, {}, "invalid range: failed to overlap"},
        {"malformed", {{"Range", "bytes=9-1"}}, 416, {}, "invalid range"},
        {"another unit", {{"Range", "pages=0-9"}}, 416, {}, "invalid range"},
        {"If-Range with an old date",
         {{"Range", "bytes=0-9"}, {"If-Range", "Tue, 01 Jan 2019 00:00:00 GMT"}},
         200,
         {{0, size}},
         ""},
        {"If-Range with the file's date",
         {{"Range", "bytes=0-9"}, {"If-Range", date}},
         206,
         {{0, 10}},
         ""},
        {"not modified", {{"If-Modified-Since", date}}, 304, {}, ""},
        {"modified since", {{"If-Unmodified-Since", "Tue, 01 Jan 2019 00:00:00 GMT"}}, 412, {}, ""},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      HttpResponse answer = get(url, c.headers);
      EXPECT_EQ(answer.status, c.status);
      auto body = readBody(answer);
      ASSERT_TRUE(body) << body.error().message;
      EXPECT_EQ(answer.header("Last-Modified"), date);
      if (c.status == 416) {
        EXPECT_EQ(*body, c.text + "\n");
        if (c.name == "past the end") {
          EXPECT_EQ(answer.header("Content-Range"), "bytes */" + std::to_string(size));
        }
        continue;
      }
      // 304 and 412 carry an empty body.
      if (c.status == 304 || c.status == 412) {
        EXPECT_EQ(*body, "");
        continue;
      }
      // Content-Length must equal the bytes actually read, for whole, single-range and multipart
      // answers alike.
      EXPECT_EQ(answer.header("Accept-Ranges"), "bytes");
      EXPECT_EQ(answer.header("Content-Length"), std::to_string(body->size()));
      if (c.parts.size() == 1) {
        const Part& part = c.parts[0];
        EXPECT_EQ(answer.header("Content-Type"), "application/octet-stream");
        // EXPECT_TRUE on the comparison prints only the size on mismatch, not two bodies of up to
        // 200,000 bytes.
        EXPECT_TRUE(*body == content.substr(part.start, part.length)) << body->size();
        if (c.status == 206) {
          // The range end is inclusive: start 0 with length 10 gives "bytes 0-9/200000".
          EXPECT_EQ(answer.header("Content-Range"),
                    "bytes " + std::to_string(part.start) + "-" +
                        std::to_string(part.start + part.length - 1) + "/" + std::to_string(size));
        }
        continue;
      }
      std::string type(answer.header("Content-Type"));
      ASSERT_THAT(type, StartsWith("multipart/byteranges; boundary="));
      // The boundary is everything after the first '=' of the Content-Type.
      std::string boundary = type.substr(type.find('=') + 1);
      std::string expected;
      for (std::size_t i = 0; i < c.parts.size(); ++i) {
        const Part& part = c.parts[i];
        // Each part starts with "--" and the boundary, preceded by CRLF for all but the first,
        // then its headers, a blank line and its bytes; parts keep the requested order, so
        // 150000-150004 comes before 0-1.
        expected += (i == 0 ? "--" : "\r\n--") + boundary + "\r\nContent-Range: bytes " +
                    std::to_string(part.start) + "-" +
                    std::to_string(part.start + part.length - 1) + "/" + std::to_string(size) +
                    "\r\nContent-Type: application/octet-stream\r\n\r\n" +
                    content.substr(part.start, part.length);
      }
      // The closing delimiter ends with "--" and a final CRLF.
      expected += "\r\n--" + boundary + "--\r\n";
      EXPECT_EQ(*body, expected);
    }
  }
}

// Reads of one answer go forward and, for several ranges, back: every offset gives the bytes there.
TEST_F(EntryRangesTest, ReadsAtAnyOffsetGiveTheBytesThere) {
  std::mt19937 random(11);
  for (const char* title : {"deflated", "stored"}) {
    SCOPED_TRACE(title);
    HttpResponse answer = get(entryUrl(ids.at(title), 0));
    ASSERT_EQ(answer.status, 200);
    // Mostly past the bytes read before the answer started, where the entry is read on demand.
    std::uniform_int_distribution<std::size_t> anywhere(0, content.size() - 1);
    std::uniform_int_distribution<std::size_t> later(64 * 1024, content.size() - 1);
    std::string buffer(5000, '\0');
    // 40 reads per archive on one answer: every fourth (10 in all) from anywhere, the rest from
    // 65,536 on; random offsets make reads go back as well as forward.
    for (int i = 0; i < 40; ++i) {
      std::size_t at = i % 4 == 0 ? anywhere(random) : later(random);
      auto got = answer.body.read(at, buffer.data(), buffer.size());
      ASSERT_TRUE(got) << got.error().message;
      // Every offset below the size must yield bytes; up to 5000 are compared, fewer near the end.
      ASSERT_GT(*got, 0u);
      ASSERT_EQ(buffer.substr(0, *got), content.substr(at, *got)) << "at " << at;
    }
  }
}

// Damage that only reading shows: an entry small enough to be read before its answer starts is
// refused outright; a larger one fails the read that meets the damage, before the entry's last
// byte is handed out, so that no answer completes with bad bytes.
TEST_F(ContentServerTest, DamagedEntriesNeverCompleteAnAnswer) {
  writeText(dir / "content/small.bin", letters(20'000));
  writeText(dir / "content/large.bin", letters(300'000));
  // 20,000 bytes is read whole before the answer starts; the 300,000-byte entries, deflated and
  // stored, are not.
  const std::string small = zipped(dir / "content", {"small.bin"});
  const std::string large = zipped(dir / "content", {"large.bin"});
  const std::string largeStored = zipped(dir / "content", {"large.bin"}, "-0");
  struct Case {
    std::string name;
    std::string archive;
    int status;           // of the answer
    std::string failure;  // the answer's text, or what its body's read fails with
  };
  // Small damaged entries are refused with 422 and the message as body; large ones start with 200
  // and the message comes from the failing read. Damage at 0.9 lies late, so earlier chunks are
  // handed out first. Declaring kMaxEntryBytes + 1 gives 413 without reading.
  const Case cases[] = {
      {"small, data changed", withDamagedData(small, 0.5), 422, "CRC error"},
      {"small, declared shorter", withDeclaredSize(small, 19'999), 422,
       "Entry holds more data than its declared size"},
      {"small, declared longer", withDeclaredSize(small, 20'001), 422,
       "Entry holds less data than its declared size"},
      {"large, data changed", withDamagedData(large, 0.9), 200, "CRC error"},
      {"large stored, data changed", withDamagedData(largeStored, 0.9), 200, "CRC error"},
      {"large, declared shorter", withDeclaredSize(large, 299'999), 200,
       "Entry holds more data than its declared size"},
      {"large, declared longer", withDeclaredSize(large, 300'001), 200,
       "Entry holds less data than its declared size"},
      {"encrypted", zipped(dir / "content", {"small.bin"}, "-P secret"), 422,
       "No password provided"},
      {"declaring more than 256 MiB", withDeclaredSize(small, Archive::kMaxEntryBytes + 1), 413,
       "Entry is larger than 256 MiB"},
  };
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The file damagedN.cbz becomes the work titled damagedN, the key used to find its id below.
    paths.push_back(work("damaged" + std::to_string(i) + ".cbz", cases[i].archive));
  }
  auto ids = import(paths);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    HttpResponse answer = get(entryUrl(ids.at("damaged" + std::to_string(i)), 0));
    EXPECT_EQ(answer.status, c.status);
    std::size_t delivered = 0;
    auto body = readBody(answer, &delivered);
    // Refusals read whole without error; their message is the body.
    if (c.status != 200) {
      ASSERT_TRUE(body);
      EXPECT_EQ(answer.header("Content-Type"), "text/plain; charset=utf-8");
      EXPECT_EQ(*body, c.failure + "\n");
      continue;
    }
    // A 200 answer must fail while read, with the archive's own message.
    ASSERT_FALSE(body) << "the damaged entry read whole";
    EXPECT_EQ(body.error().message, c.failure);
    // Fewer bytes than the declared size went out, so no complete answer held bad data.
    EXPECT_LT(delivered, answer.body.size());
  }
}

// The desktop window and browser mode both take a failed read as the end of the answer: over HTTP,
// the connection closes before the length announced, which no client takes for a whole answer.
TEST(DamagedEntryOverHttpTest, TheConnectionEndsBeforeTheAnnouncedLength) {
  TempDir dir;
  writeText(dir / "content/large.bin", letters(300'000));
  writeText(dir / "works/damaged.cbz",
            withDamagedData(zipped(dir / "content", {"large.bin"}), 0.9));
  fs::create_directories(dir / "home");
  // Starts the built program in serve mode with HOME, config and data folders all inside the
  // temporary directory and stderr written to a file there.
  testing::Program program(
      VELLORA_BINARY, {"--serve"},
      {"PATH=/usr/bin:/bin", "HOME=" + (dir / "home"), "XDG_CONFIG_HOME=" + (dir / "config"),
       "VELLORA_TEST=1", "VELLORA_DATA_DIR=" + (dir / "data"),
       "VELLORA_CATALOG_DIR=" + (dir / "no-catalog"), "VELLORA_TRANSLATION_URL=http://127.0.0.1:9"},
      dir / "stderr.txt");
  // The first output line announces the port and the token; waits up to 10 seconds for it.
  auto address = testing::readAddressLine(program.firstLine(std::chrono::seconds(10)));
  ASSERT_TRUE(address);
  httplib::Client client("127.0.0.1", address->port);
  // In seconds: a server that stalled instead of closing makes the read fail rather than wait on.
  client.set_read_timeout(20);
  httplib::Headers token{{"X-Vellora-Token", address->token}};
  // The IPC call takes its arguments as a JSON array: a list of paths, then an empty options
  // object.
  auto imported =
      client.Post("/__vellora/ipc/ImportDroppedPaths", token,
                  Json::array({Json::array({dir / "works/damaged.cbz"}), Json::object()}).dump(),
                  "application/json");
  ASSERT_TRUE(imported);
  Json result = Json::parse(imported->body, nullptr, false);
  ASSERT_EQ(result["result"]["books"].size(), 1u) << imported->body;
  const std::string id = result["result"]["books"][0]["id"];

  std::string received;
  // The receiver appends each chunk and returns true to keep reading, so received holds all that
  // arrived before the connection ended.
  auto answer = client.Get(std::string(testing::kBookPrefix) + id + "/entry/0", token,
                           [&](const char* data, std::size_t length) {
                             received.append(data, length);
                             return true;
                           });
  // No result means the connection closed before Content-Length bytes came.
  EXPECT_FALSE(answer) << "the answer completed: " << answer->status;
  EXPECT_LT(received.size(), 300'000u);
  // Bytes before the failure show the damage was met while sending, not before the answer started.
  EXPECT_GT(received.size(), 0u) << "the damage should be met while sending";
}

// Archives are read once and kept while their file stays the same.
class ArchiveCacheTest : public ::testing::Test {
 protected:
  // An archive with `count` entries named 1 to count.
  std::string archive(const std::string& name, int count, const std::string& text = "x") {
    std::vector<std::string> names;
    // Files left from earlier calls stay in content/, but only the names listed are zipped.
    for (int i = 1; i <= count; ++i) {
      names.push_back(std::to_string(i));
      writeText(dir / ("content/" + names.back()), text);
    }
    std::string path = dir / name;
    writeText(path, zipped(dir / "content", names));
    return path;
  }

  std::shared_ptr<const Archive> open(ArchiveCache& cache, const std::string& path) {
    // cache.open takes the path together with an already open file.
    auto file = OpenFile::open(path);
    EXPECT_TRUE(file) << file.error().message;
    auto opened = cache.open(path, **file);
    EXPECT_TRUE(opened) << opened.error().message;
    // nullptr on failure still lets pointer comparisons run and fail.
    return opened.value_or(nullptr);
  }

  TempDir dir;
};

TEST_F(ArchiveCacheTest, AnArchiveIsReadAgainOnlyWhenItsFileChanges) {
  ArchiveCache cache;
  std::string path = archive("a.cbz", 2);
  auto first = open(cache, path);
  ASSERT_TRUE(first);
  // The same pointer back shows a kept archive; a different one means a fresh reading.
  EXPECT_EQ(open(cache, path), first);

  struct Change {
    std::string name;
    std::function<void()> apply;
    std::size_t entries;
  };
  // Each change keeps less the same: first the size differs; then size stays (3 entries of "y"
  // match 3 of "x") but time moves; finally size, bytes and time match and only a rename puts a
  // different file at the path.
  const Change changes[] = {
      {"replaced by another size", [&] { archive("a.cbz", 3); }, 3},
      {"rewritten at the same size",
       [&] {
         auto before = fs::last_write_time(path);
         archive("a.cbz", 3, "y");
         // One second past the old time, so this case differs in time but not in size.
         fs::last_write_time(path, before + std::chrono::seconds(1));
       },
       3},
      {"replaced by a rename, same size and time",
       [&] {
         auto before = fs::last_write_time(path);
         // The copy has the same bytes and, after this, the same time; renaming it over the path
         // still has to be read again.
         fs::copy_file(path, dir / "copy.cbz");
         fs::last_write_time(dir / "copy.cbz", before);
         fs::rename(dir / "copy.cbz", path);
       },
       3},
  };
  auto previous = first;
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    change.apply();
    auto reread = open(cache, path);
    ASSERT_TRUE(reread);
    EXPECT_NE(reread, previous);
    EXPECT_EQ(reread->entries().size(), change.entries);
    EXPECT_EQ(open(cache, path), reread);
    previous = reread;
  }
  // A reader of the old version keeps it whole.
  EXPECT_EQ(first->entries().size(), 2u);
}

TEST_F(ArchiveCacheTest, TheCacheIsBoundedByArchivesAndByEntries) {
  struct Case {
    std::string name;
    ArchiveCache::Limits limits;
  };
  // Worked: with 2 archives allowed, opening c after a, b, a drops b, the least recently used;
  // with 5 entries and 2 per archive, a, b and c hold 6, and dropping b brings it to 4.
  const Case cases[] = {
      {"two archives", {.archives = 2, .entries = 100}},
      {"five entries", {.archives = 10, .entries = 5}},
  };
  std::string a = archive("a.cbz", 2), b = archive("b.cbz", 2), c = archive("c.cbz", 2);
  for (const Case& limit : cases) {
    SCOPED_TRACE(limit.name);
    ArchiveCache cache(limit.limits);
    auto first = open(cache, a);
    auto second = open(cache, b);
    EXPECT_EQ(open(cache, a), first);  // a is now the one used last
    auto third = open(cache, c);
    EXPECT_EQ(open(cache, a), first);
    EXPECT_EQ(open(cache, c), third);
    EXPECT_NE(open(cache, b), second) << "the archive used longest ago stays";
  }
  // An archive above the bound on its own is read for each request, never kept.
  ArchiveCache small({.archives = 10, .entries = 1});
  // Two entries exceed a bound of one alone, so each open reads afresh and returns a different
  // pointer.
  EXPECT_NE(open(small, a), open(small, a));
}

TEST_F(ArchiveCacheTest, RequestsArrivingTogetherShareOneReading) {
  ArchiveCache cache;
  std::string path = archive("a.cbz", 50);
  constexpr int kThreads = 8;
  std::vector<std::shared_ptr<const Archive>> opened(kThreads);
  std::barrier start(kThreads);
  std::vector<std::jthread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // Each thread opens its file before the barrier, so all cache.open calls start together.
      auto file = OpenFile::open(path);
      start.arrive_and_wait();
      opened[i] = *cache.open(path, **file);
    });
  }
  // Clearing joins every jthread, so all results are in before they are compared.
  threads.clear();
  // One pointer for all eight threads shows a single reading shared among them.
  for (const auto& archive : opened) EXPECT_EQ(archive, opened[0]);
}

// An issue catalog's pages are served only from inside its images folder, links followed.
TEST_F(ContentServerTest, IssuePagesThatLinkOutsideTheCatalogAreNotServed) {
  const std::string catalog = dir / "catalog";
  // Pages of issue i1 of magazine mag lie in images/mag/i1; imagePath names a file there.
  const std::string pages = catalog + "/images/mag/i1";
  writeText(dir / "outside/secret.jpg", "secret");
  writeText(catalog + "/images/mag/other/shared.jpg", "shared");
  writeText(pages + "/p1.jpg", "first page");
  // p2 links outside by absolute path, p3 by a relative path that stays within images, p4 climbs
  // four levels to dir and out to outside/secret.jpg.
  fs::create_symlink(dir / "outside/secret.jpg", pages + "/p2.jpg");
  fs::create_symlink("../other/shared.jpg", pages + "/p3.jpg");
  fs::create_symlink("../../../../outside/secret.jpg", pages + "/p4.jpg");
  // A magazine folder that is a link to a folder elsewhere.
  writeText(dir / "outside/i2/p1.jpg", "secret");
  // images/elsewhere leads to dir/outside, so images/elsewhere/i2/p1.jpg resolves to
  // outside/i2/p1.jpg.
  fs::create_directory_symlink(dir / "outside", catalog + "/images/elsewhere");
  Json issuePages = Json::array();
  // pageNumber 1 to 4 names p1 to p4; page URLs count from 0, so page/1 is p2.
  for (int number = 1; number <= 4; ++number) {
    issuePages.push_back(
        {{"pageNumber", number}, {"imagePath", "p" + std::to_string(number) + ".jpg"}});
  }
  auto issue = [&](const std::string& id, const std::string& magazine, const Json& list) {
    return Json{{"id", id},
                {"title", id},
                {"magazine", {{"id", magazine}, {"name", "M"}}},
                {"pages", list}};
  };
  writeText(catalog + "/issues/i1.json", issue("i1", "mag", issuePages).dump());
  writeText(catalog + "/issues/i2.json",
            issue("i2", "elsewhere", Json::array({issuePages[0]})).dump());
  // Importing the catalog folder yields one work per issue file.
  auto ids = import({catalog});
  ASSERT_EQ(ids.size(), 2u);

  struct Case {
    std::string page;
    int status;
    std::string body;
  };
  // Only p1 and the link staying within images are served; links resolving outside, including
  // through the linked magazine folder, get 404 with kUnreadable.
  const Case cases[] = {
      {"issue-i1/page/0", 200, "first page"},
      {"issue-i1/page/1", 404, std::string(kUnreadable) + "\n"},
      {"issue-i1/page/2", 200, "shared"},
      {"issue-i1/page/3", 404, std::string(kUnreadable) + "\n"},
      {"issue-i2/page/0", 404, std::string(kUnreadable) + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    HttpResponse answer = get(std::string(testing::kBookPrefix) + c.page);
    EXPECT_EQ(answer.status, c.status);
    // value_or gives a failed read a body that matches no expected one.
    EXPECT_EQ(readBody(answer).value_or("<failed>"), c.body);
  }
}

}  // namespace
}  // namespace vellora::assets
