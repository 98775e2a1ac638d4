/*
 * Stores each work's highlights and notes in one JSON file, checks records sent by the front end,
 * and exports a work's records as Markdown. AnnotationsFile keeps the parsed file in memory, keyed
 * by work id. load reads it once. save and remove build the whole new file text from that map plus
 * the one changed list, write it atomically, and only then update the map. A file that cannot be
 * parsed is set aside, and if that fails, writes are refused through frozen. The public Library
 * methods take the library lock, check that the work exists, and then delegate.
 */
#include "library/annotations.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <unordered_set>
#include <utility>

#include "common/atomic_write.h"
#include "common/files.h"
#include "common/random.h"
#include "common/text.h"
#include "common/time_stamp.h"
#include "library/library.h"

namespace vellora::library {
namespace {

constexpr std::int64_t kFormatVersion = 1;
// The most pages or chapters a work may have, as the catalog counts them.
constexpr std::int64_t kMaxLocation = 100'000;
// Annotation ids longer than this are refused even when isBookId accepts them.
constexpr std::size_t kMaxIdLength = 64;
constexpr std::array kColors = {"yellow", "green", "blue", "pink"};

bool isColor(std::string_view color) { return std::ranges::find(kColors, color) != kColors.end(); }

bool isAnnotationId(std::string_view id) { return id.size() <= kMaxIdLength && isBookId(id); }

// Reading order: by place, an earlier passage first, the longer of two that start together
// first; records in the same place keep the order they came in.
bool readsBefore(const Annotation& a, const Annotation& b) {
  if (a.location != b.location) return a.location < b.location;
  if (a.start != b.start) return a.start < b.start;
  // Of two passages that start together, the longer comes first: start 3 end 9 precedes start 3
  // end 5.
  return a.end > b.end;
}

void insertInOrder(std::vector<Annotation>& list, Annotation record) {
  // upper_bound places the record after every record at the same place, as stable_sort would; the
  // list must already be in reading order.
  auto place = std::ranges::upper_bound(list, record, readsBefore);
  list.insert(place, std::move(record));
}

// The work's records, or why the file does not count as this file.
using Works = std::map<std::string, std::vector<Annotation>, std::less<>>;
Result<Works> parseDocument(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return std::unexpected(parsed.error());
  const json::Value& root = *parsed;
  if (!root.is_object() || !root.contains("works") || !root["works"].is_object()) {
    return fail("not an annotations file");
  }
  json::Decoder decoder;
  std::int64_t version = 0;
  decoder.field(root, "version", version);
  if (decoder.ok() && version != kFormatVersion) {
    return fail("unknown version " + std::to_string(version));
  }
  Works works;
  for (const auto& [id, entry] : root["works"].items()) {
    std::vector<Annotation> list;
    decoder.list(entry, list);
    if (!decoder.ok()) return std::unexpected(decoder.error());
    std::unordered_set<std::string_view> ids;
    for (const Annotation& annotation : list) {
      // One bad record, or an id repeated within a work, refuses the whole document, so load
      // treats the file as damaged; the same id may appear under different works.
      if (auto invalid = invalidAnnotation(annotation)) return std::unexpected(*invalid);
      if (!isAnnotationId(annotation.id) || !ids.insert(annotation.id).second) {
        return fail("invalid or repeated id in the records of " + id);
      }
    }
    // Sorting lets save and remove rely on reading order even when the file was written in another
    // order; works with no records are left out.
    std::ranges::stable_sort(list, readsBefore);
    if (!list.empty()) works.emplace(id, std::move(list));
  }
  return works;
}

// Line breaks as one "\n" each.
std::string unixLines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
    } else if (i + 1 >= text.size() || text[i + 1] != '\n') {
      out += '\n';
    }
  }
  return out;
}

// Every line of the text behind "> ", blank ones as ">", so that the quote stays one block.
std::string quoteBlock(std::string_view text) {
  std::string lines = unixLines(trimSpace(text));
  std::string out;
  // Looping while begin equals the size lets an empty quote still give one ">" line; "one\n\ntwo"
  // gives "> one", ">" and "> two".
  for (std::size_t begin = 0; begin <= lines.size();) {
    std::size_t end = std::min(lines.find('\n', begin), lines.size());
    std::string_view line(lines.data() + begin, end - begin);
    if (!out.empty()) out += '\n';
    out += line.empty() ? ">" : "> " + std::string(line);
    begin = end + 1;
  }
  return out;
}

// "2026-03-01T08:05:09.042Z" in this machine's time zone, to the minute; the stamp as it stands
// when it is not one of ours.
std::string localTime(const std::string& stamp) {
  std::tm utc{};
  // Only the date and whole seconds are read; the fraction and "Z" are ignored, and a stamp with
  // fewer than six fields comes back unchanged.
  if (std::sscanf(stamp.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &utc.tm_year, &utc.tm_mon, &utc.tm_mday,
                  &utc.tm_hour, &utc.tm_min, &utc.tm_sec) != 6) {
    return stamp;
  }
  utc.tm_year -= 1900;
  utc.tm_mon -= 1;
  // timegm reads the fields as UTC and localtime_r moves them into the current zone: 08:05 UTC
  // shows as 16:05 on a machine eight hours ahead.
  std::time_t when = timegm(&utc);
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr) return stamp;
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

std::string locationHeading(const BookFields& work, std::int64_t location) {
  // EPUB, TXT and MD works count locations as chapters and get the chapter heading; every other
  // format gets the page heading.
  bool chapters = work.format == "EPUB" || work.format == "TXT" || work.format == "MD";
  return "第 " + std::to_string(location) + (chapters ? " 章" : " 页");
}

std::string oneLine(std::string_view text) {
  std::string line = trimSpace(text);
  RE2::GlobalReplace(&line, patterns().whiteSpaceRun, " ");
  return line;
}

}  // namespace

// Writes the same eleven keys that decode reads back.
void write(json::Writer& writer, const Annotation& annotation) {
  writer.beginObject();
  writer.field("id", annotation.id);
  writer.field("location", annotation.location);
  writer.field("quote", annotation.quote);
  writer.field("prefix", annotation.prefix);
  writer.field("suffix", annotation.suffix);
  writer.field("start", annotation.start);
  writer.field("end", annotation.end);
  writer.field("color", annotation.color);
  writer.field("note", annotation.note);
  writer.field("createdAt", annotation.createdAt);
  writer.field("updatedAt", annotation.updatedAt);
  writer.endObject();
}

void decode(json::Decoder& decoder, const json::Value& value, Annotation& annotation) {
  if (!decoder.object(value)) return;
  decoder.field(value, "id", annotation.id);
  decoder.field(value, "location", annotation.location);
  decoder.field(value, "quote", annotation.quote);
  decoder.field(value, "prefix", annotation.prefix);
  decoder.field(value, "suffix", annotation.suffix);
  decoder.field(value, "start", annotation.start);
  decoder.field(value, "end", annotation.end);
  decoder.field(value, "color", annotation.color);
  decoder.field(value, "note", annotation.note);
  decoder.field(value, "createdAt", annotation.createdAt);
  decoder.field(value, "updatedAt", annotation.updatedAt);
}

std::optional<Error> invalidAnnotation(const Annotation& annotation) {
  // The checks run in this order and stop at the first failure, so a record with an empty quote
  // and a bad colour reports the empty quote.
  if (trimSpace(annotation.quote).empty()) return Error{std::string(kEmptyQuote)};
  if (utf16Length(annotation.quote) > kMaxQuoteLength) return Error{std::string(kQuoteTooLong)};
  if (utf16Length(annotation.note) > kMaxNoteLength) return Error{std::string(kNoteTooLong)};
  if (!isColor(annotation.color)) return Error{std::string(kInvalidHighlightColor)};
  // A valid place has a location from 1 to kMaxLocation and a non-empty range: start 0 end 1
  // passes, start 4 end 4 does not.
  bool placed = annotation.location >= 1 && annotation.location <= kMaxLocation &&
                annotation.start >= 0 && annotation.end > annotation.start &&
                utf16Length(annotation.prefix) <= kMaxContextLength &&
                utf16Length(annotation.suffix) <= kMaxContextLength;
  if (!placed) return Error{std::string(kInvalidAnnotationPlace)};
  return std::nullopt;
}

std::string annotationsMarkdown(const BookFields& work,
                                const std::vector<Annotation>& annotations) {
  tzset();  // the zone the machine is in now, not when the program started
  std::string text = "# " + oneLine(work.title) + "\n";
  if (std::string author = oneLine(work.author); !author.empty()) text += "\n" + author + "\n";
  std::vector<const Annotation*> ordered;
  for (const Annotation& annotation : annotations) ordered.push_back(&annotation);
  // Sorting pointers leaves the caller's list as it was given, and stable_sort keeps records at
  // the same place in their incoming order.
  std::ranges::stable_sort(
      ordered, [](const Annotation* a, const Annotation* b) { return readsBefore(*a, *b); });
  // Starting at 0, a location that invalidAnnotation never lets a stored record have, makes the
  // first record open a heading; each later change of location opens another.
  std::int64_t heading = 0;
  for (const Annotation* annotation : ordered) {
    if (annotation->location != heading) {
      heading = annotation->location;
      text += "\n## " + locationHeading(work, heading) + "\n";
    }
    text += "\n" + quoteBlock(annotation->quote) + "\n";
    if (std::string note = unixLines(trimSpace(annotation->note)); !note.empty()) {
      text += "\n" + note + "\n";
    }
    text += "\n*" + localTime(annotation->createdAt) + "*\n";
  }
  return text;
}

void AnnotationsFile::load(const std::function<bool(std::string_view)>& known) {
  // Clearing first means a reload never mixes old records with the new file's records, and it
  // lifts any earlier freeze.
  works.clear();
  frozen.reset();
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return;  // none yet: no work has notes

  auto bytes = readFile(file, kMaxAnnotationsBytes);
  Result<Works> document = bytes ? parseDocument(*bytes) : std::unexpected(bytes.error());
  if (!document) {
    // When the rename fails, frozen holds its error and every later write is refused, so the
    // damaged file is never overwritten by an empty map.
    if (auto moved = setAside(file); !moved) frozen = moved.error();
    return;
  }
  for (auto& [id, list] : *document) {
    // Records of works that the catalog does not know are dropped from memory, so the next write
    // leaves them out of the file.
    if (known(id)) works.emplace(id, std::move(list));
  }
}

const std::vector<Annotation>& AnnotationsFile::of(std::string_view id) const {
  // A shared empty list lets callers always get a reference; a found list's reference lasts only
  // until works changes.
  static const std::vector<Annotation> none;
  auto found = works.find(id);
  return found == works.end() ? none : found->second;
}

Result<Annotation> AnnotationsFile::save(std::string_view id, Annotation record,
                                         const std::string& now) {
  // Validation comes before the frozen check, so a bad record reports its own error even while
  // writes are refused.
  if (auto invalid = invalidAnnotation(record)) return std::unexpected(*invalid);
  if (!record.id.empty() && !isAnnotationId(record.id)) {
    return fail(std::string(kInvalidAnnotationId));
  }
  if (frozen) return std::unexpected(*frozen);

  // The edit is made on a copy, so works stays as it was when a limit is hit or the write fails.
  std::vector<Annotation> list = of(id);
  auto same = std::ranges::find(list, record.id, &Annotation::id);
  // A known id replaces that record and keeps its createdAt; an id sent by the caller but absent
  // from the work is added as a new record under that id.
  if (!record.id.empty() && same != list.end()) {
    record.createdAt = same->createdAt;
    list.erase(same);
  } else {
    // The limit applies only to additions: replacing a record in a full work still succeeds.
    if (list.size() >= kMaxAnnotationsPerWork) return fail(std::string(kTooManyAnnotations));
    if (record.id.empty()) record.id = newUuid();
    record.createdAt = now;
  }
  record.updatedAt = now;
  insertInOrder(list, record);

  std::string next = text(id, list);
  // The size is checked on the whole new file text, so a save that would grow the file past what
  // load reads is refused rather than written.
  if (next.size() > kMaxAnnotationsBytes) return fail(std::string(kAnnotationsFull));
  if (auto written = WriteAtomic(file, next, 0644); !written) {
    return std::unexpected(written.error());
  }
  works.insert_or_assign(std::string(id), std::move(list));
  return record;
}

Status AnnotationsFile::remove(std::string_view id, std::string_view annotationId) {
  std::vector<Annotation> list = of(id);
  auto found = std::ranges::find(list, annotationId, &Annotation::id);
  // An absent record succeeds even while the file is frozen, since nothing needs to be written.
  if (found == list.end()) return {};
  if (frozen) return std::unexpected(*frozen);
  list.erase(found);
  if (auto written = WriteAtomic(file, text(id, list), 0644); !written) return written;
  if (list.empty()) {
    // An empty work is erased so that works, like the file, holds no entry without records; find
    // cannot miss, because the record was just found under this id.
    works.erase(works.find(id));
  } else {
    works.insert_or_assign(std::string(id), std::move(list));
  }
  return {};
}

Status AnnotationsFile::forget(std::string_view id) {
  auto found = works.find(id);
  if (found == works.end()) return {};
  // The work leaves memory before the frozen check, so it is gone for this run even when the file
  // cannot be written.
  works.erase(found);
  if (frozen) return std::unexpected(*frozen);
  return WriteAtomic(file, text(id, {}), 0644);
}

std::string AnnotationsFile::text(std::string_view changed,
                                  const std::vector<Annotation>& list) const {
  json::Writer writer(2);
  writer.beginObject();
  writer.field("version", kFormatVersion);
  writer.key("works");
  writer.beginObject();
  // The changed work is written from its new list, in its place among the others.
  bool done = list.empty();
  for (const auto& [id, records] : works) {
    if (!done && id >= changed) {
      writer.field(changed, list);
      done = true;
    }
    if (id != changed) writer.field(id, records);
  }
  if (!done) writer.field(changed, list);
  writer.endObject();
  writer.endObject();
  return writer.take();
}

void Library::loadAnnotationsLocked() {
  std::unordered_set<std::string_view> ids;
  // The set holds views into state.books, which must not change while load runs.
  for (const StoredBook& book : state.books) ids.insert(book.id);
  annotations.load([&](std::string_view id) { return ids.contains(id); });
}

Result<std::vector<Annotation>> Library::Annotations(std::string_view id) {
  std::lock_guard lock(mu);
  if (findBookLocked(id) == nullptr) return fail(std::string(kBookNotFound));
  return annotations.of(id);
}

Result<Annotation> Library::SaveAnnotation(std::string_view id, Annotation record) {
  std::lock_guard lock(mu);
  if (findBookLocked(id) == nullptr) return fail(std::string(kBookNotFound));
  return annotations.save(id, std::move(record), nowTimestamp());
}

Status Library::RemoveAnnotation(std::string_view id, std::string_view annotationId) {
  std::lock_guard lock(mu);
  if (findBookLocked(id) == nullptr) return fail(std::string(kBookNotFound));
  return annotations.remove(id, annotationId);
}

Result<std::string> Library::ExportAnnotations(std::string_view id) {
  std::lock_guard lock(mu);
  const StoredBook* book = findBookLocked(id);
  if (book == nullptr) return fail(std::string(kBookNotFound));
  return annotationsMarkdown(*book, annotations.of(id));
}

}  // namespace vellora::library
