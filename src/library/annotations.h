#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/json.h"
#include "library/records.h"

namespace vellora::library {

inline constexpr std::string_view kAnnotationsFile = "annotations.json";

// What one work may hold, lengths in UTF-16 code units as the front end counts them.
inline constexpr std::size_t kMaxAnnotationsPerWork = 10'000;
inline constexpr std::size_t kMaxNoteLength = 10'000;
inline constexpr std::size_t kMaxQuoteLength = 2'000;
inline constexpr std::size_t kMaxContextLength = 32;
// The file is read whole at start, so no save may make it larger than this: a file the next start
// would refuse to read would hide every note.
inline constexpr std::size_t kMaxAnnotationsBytes = std::size_t{256} << 20;

inline constexpr std::string_view kEmptyQuote = "请先选择要标注的文字。";
inline constexpr std::string_view kQuoteTooLong = "摘录最多 2000 个字，请缩短选择。";
inline constexpr std::string_view kNoteTooLong = "笔记最多 10000 个字。";
inline constexpr std::string_view kInvalidHighlightColor = "高亮颜色无效。";
inline constexpr std::string_view kInvalidAnnotationPlace = "笔记的位置无效。";
inline constexpr std::string_view kInvalidAnnotationId = "笔记标识无效。";
inline constexpr std::string_view kTooManyAnnotations = "这部作品的笔记已达 10000 条上限。";
inline constexpr std::string_view kAnnotationsFull = "笔记文件已满，无法再保存。";

// A highlighted passage of a chapter or page, with the reader's note. "location" is the page or
// chapter number; "start" and "end" are offsets (UTF-16 code units) into that location's text,
// "prefix" and "suffix" the text just around it, so that the passage can be found again when the
// offsets no longer match.
struct Annotation {
  std::string id;
  std::int64_t location = 0;
  std::string quote;
  std::string prefix;
  std::string suffix;
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::string color;
  std::string note;
  std::string createdAt;
  std::string updatedAt;

  bool operator==(const Annotation&) const = default;
};
void write(json::Writer& writer, const Annotation& annotation);
void decode(json::Decoder& decoder, const json::Value& value, Annotation& annotation);

// Why a record from the front end cannot be stored, or nothing. Its id and times are not looked
// at: the host gives those.
std::optional<Error> invalidAnnotation(const Annotation& annotation);

// The work's highlights and notes as Markdown: its title and author, then per chapter or page the
// quotes with their notes and the local date and time they were made. In reading order.
std::string annotationsMarkdown(const BookFields& work, const std::vector<Annotation>& annotations);

// The file "annotations.json" in the library root: every work's highlights and notes, keyed by
// work id and kept in reading order, apart from "library.json", which stays exactly as its other
// readers expect. Not synchronised: the library calls it under its own lock.
class AnnotationsFile {
 public:
  explicit AnnotationsFile(std::string path) : file(std::move(path)) {}

  // Reads the file, keeping the records of works for which `known` holds. A missing file is an
  // empty one. A damaged one (unreadable, not of this shape, a record the front end could not
  // have saved, or too large) is renamed to "<file>.damaged-<Unix milliseconds>" and the works
  // start with no notes; when it cannot be moved aside, nothing is written this run.
  void load(const std::function<bool(std::string_view)>& known);

  const std::vector<Annotation>& of(std::string_view id) const;
  // Adds the record, or replaces the one with its id (keeping when that was made), stamped with
  // `now`; a new record without an id gets one. The stored record back. Nothing changes when the
  // file cannot be written.
  Result<Annotation> save(std::string_view id, Annotation record, const std::string& now);
  // Removes the record of that id; removing one that is gone already changes nothing.
  Status remove(std::string_view id, std::string_view annotationId);
  // Drops all the work's records and writes the file when there were any.
  Status forget(std::string_view id);

 private:
  // The file's text with the records of the work `changed` replaced by `list`; a work without
  // records has no entry.
  std::string text(std::string_view changed, const std::vector<Annotation>& list) const;

  std::string file;
  std::map<std::string, std::vector<Annotation>, std::less<>> works;
  // Why the file must not be written (its damaged copy could not be moved aside).
  std::optional<Error> frozen;
};

}  // namespace vellora::library
