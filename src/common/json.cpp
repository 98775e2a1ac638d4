/*
 * Parses JSON text through nlohmann's parser behind a depth check and UTF-8 repair, writes JSON by
 * appending straight into one string buffer, and reads parsed values into typed fields. Writer
 * keeps one Level per open array or object: beforeValue uses it to put a comma and an indented
 * line before every element but the first, and afterKey_ makes the value right after a key skip
 * both. Decoder keeps a path of keys and bracketed indices, pushed and popped around each nested
 * read, so the one failure it keeps names where it happened; field and list stop reading once a
 * failure is stored.
 */
#include "common/json.h"

#include <unicode/utf8.h>

#include <charconv>
#include <cmath>
#include <limits>

#include "common/text.h"

namespace vellora::json {
namespace {

// nlohmann's messages start with "[json.exception.parse_error.101] "; the rest is what a user
// (or support) needs.
std::string withoutExceptionId(std::string_view what) {
  // Only a prefix of this shape is cut; any other message comes back whole, so
  // "[json.exception.parse_error.101] parse error..." becomes "parse error...".
  if (what.starts_with("[json.exception.")) {
    if (auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  return std::string(what);
}

// Words for a value's kind, shaped to follow "found" in mismatch messages.
std::string_view typeName(const Value& value) {
  switch (value.type()) {
    case Value::value_t::null: return "null";
    case Value::value_t::object: return "an object";
    case Value::value_t::array: return "an array";
    case Value::value_t::string: return "text";
    case Value::value_t::boolean: return "a boolean";
    case Value::value_t::number_float: return "a fractional number";
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned: return "an integer";
    default: return "an unknown value";
  }
}

// Whether arrays and objects nest deeper than `limit` anywhere in the text. Copying, writing and
// decoding a value recurse once per level, so a hostile depth is refused before any of that.
bool nestsDeeperThan(std::string_view text, std::size_t limit) {
  // A lexical scan instead of a parse: quotes are tracked so brackets inside strings are not
  // counted, and a backslash skips the byte after it so an escaped quote does not end the string.
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // The scan stops at the first opening bracket past the limit, so with limit 2 the text [[[
      // is refused at its third bracket whatever follows.
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

}  // namespace

Result<Value> parse(std::string_view text) {
  // The depth check runs first so the parser's recursion never sees the deep text.
  if (nestsDeeperThan(text, kMaxDepth)) {
    return fail("nested deeper than " + std::to_string(kMaxDepth) + " levels");
  }
  try {
    // Valid text is parsed as given; otherwise a copy with one U+FFFD per ill-formed sequence is
    // parsed, so a bad byte does not fail the document.
    if (isValidUtf8(text)) return Value::parse(text);
    return Value::parse(toValidUtf8(text));
  } catch (const Value::exception& error) {
    return fail(withoutExceptionId(error.what()));
  }
}

void Writer::newline(std::size_t depth) {
  // A negative indent means compact output with no line breaks.
  if (indent_ < 0) return;
  static constexpr std::string_view kLineAndSpaces =
      "\n                                                                ";
  std::size_t spaces = depth * static_cast<std::size_t>(indent_);
  // Short runs are cut from one constant holding a newline and spaces; longer ones are appended
  // separately. With indent 2 and depth 3 this appends a newline and 6 spaces.
  if (spaces < kLineAndSpaces.size()) {
    out_.append(kLineAndSpaces.data(), spaces + 1);
  } else {
    out_ += '\n';
    out_.append(spaces, ' ');
  }
}

void Writer::beforeValue() {
  // The value right after a key stays on the key's line, with no comma or newline.
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  // A top-level value needs no separator.
  if (levels_.empty()) return;
  if (!levels_.back().empty) out_.append(1, ',');
  levels_.back().empty = false;
  newline(levels_.size());
}

void Writer::beginObject() {
  beforeValue();
  out_ += '{';
  levels_.push_back({});
}

void Writer::close(char bracket) {
  // An empty array or object closes on its own line as {} or []; otherwise the bracket lines up
  // with its opening line. Each end call must match an earlier begin call.
  if (!levels_.back().empty) newline(levels_.size() - 1);
  levels_.pop_back();
  out_ += bracket;
}

void Writer::endObject() { close('}'); }

void Writer::beginArray() {
  beforeValue();
  out_ += '[';
  levels_.push_back({});
}

void Writer::endArray() { close(']'); }

void Writer::key(std::string_view name) {
  // Keys go through string, so they are escaped and repaired the same way and get the comma;
  // afterKey_ then stops the member's value from adding another.
  string(name);
  out_ += indent_ < 0 ? ":" : ": ";
  afterKey_ = true;
}

void Writer::string(std::string_view text) {
  beforeValue();
  static constexpr char kHex[] = "0123456789abcdef";
  // One pass: runs of plain characters are copied whole; escapes and ill-formed UTF-8 (as U+FFFD)
  // are written in between.
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t plain = 0;
  int32_t i = 0;
  out_ += '"';
  while (i < length) {
    uint8_t c = bytes[i];
    // Printable ASCII other than quote and backslash stays in the pending run starting at plain;
    // nothing is appended yet.
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    int32_t start = i;
    if (c >= 0x80) {
      UChar32 decoded;
      // U8_NEXT moves i past one character or one whole ill-formed sequence, setting decoded
      // negative for the latter; a well-formed multibyte character stays in the run.
      U8_NEXT(bytes, i, length, decoded);
      if (decoded >= 0) continue;
      out_.append(text, plain, start - plain);
      out_ += "\uFFFD";
      plain = i;
      continue;
    }
    // Quote, backslash and control bytes flush the run, and a new run starts after this byte.
    out_.append(text, plain, start - plain);
    plain = ++i;
    switch (c) {
      case '"': out_ += "\\\""; break;
      case '\\': out_ += "\\\\"; break;
      case '\b': out_ += "\\b"; break;
      case '\f': out_ += "\\f"; break;
      case '\n': out_ += "\\n"; break;
      case '\r': out_ += "\\r"; break;
      case '\t': out_ += "\\t"; break;
      default:
        out_ += "\\u00";
        out_ += kHex[c >> 4];
        out_ += kHex[c & 0x0F];
    }
  }
  out_.append(text, plain, length - plain);
  out_ += '"';
}

void Writer::integer(std::int64_t whole) {
  beforeValue();
  char buffer[24];
  // 24 bytes hold the longest int64, -9223372036854775808, which is 20 characters.
  auto end = std::to_chars(buffer, buffer + sizeof buffer, whole).ptr;
  out_.append(buffer, end);
}

void Writer::number(double real) {
  constexpr double kExact = 9007199254740992.0;  // 2^53: every whole double below it is exact
  // Whole doubles below 2^53 in magnitude go through integer, so 19.0 is written 19 and -0.0 is
  // written 0; larger whole values stay in floating form.
  if (std::isfinite(real) && std::trunc(real) == real && std::fabs(real) < kExact) {
    return integer(static_cast<std::int64_t>(real));
  }
  beforeValue();
  // NaN also takes this path and is written as null.
  if (!std::isfinite(real)) {
    out_ += "null";  // JSON has no infinities
    return;
  }
  char buffer[32];
  // to_chars with no format gives the shortest text that reads back to the same double.
  auto end = std::to_chars(buffer, buffer + sizeof buffer, real).ptr;
  out_.append(buffer, end);
}

void Writer::boolean(bool flag) {
  beforeValue();
  out_ += flag ? "true" : "false";
}

void Writer::null() {
  beforeValue();
  out_ += "null";
}

void Writer::value(const Value& any) {
  // Recurses through the same calls a record makes, so indent and escaping match; parse's depth
  // limit bounds this recursion for parsed input.
  switch (any.type()) {
    case Value::value_t::object:
      beginObject();
      for (const auto& [name, member] : any.items()) {
        key(name);
        value(member);
      }
      return endObject();
    case Value::value_t::array:
      beginArray();
      for (const auto& element : any) value(element);
      return endArray();
    case Value::value_t::string: return string(any.get_ref<const std::string&>());
    case Value::value_t::boolean: return boolean(any.get<bool>());
    case Value::value_t::number_integer: return integer(any.get<std::int64_t>());
    case Value::value_t::number_unsigned: {
      auto big = any.get<std::uint64_t>();
      // Unsigned values above INT64_MAX cannot go through integer, so they are written as doubles
      // in floating form and may lose precision.
      if (big <= std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
        return integer(static_cast<std::int64_t>(big));
      }
      return number(static_cast<double>(big));
    }
    case Value::value_t::number_float: return number(any.get<double>());
    // Null and any other kind are written as null.
    default: return null();
  }
}

void write(Writer& writer, std::string_view text) { writer.string(text); }

void write(Writer& writer, const std::map<std::string, std::string>& map) {
  writer.beginObject();
  // std::map iterates in key order, so keys come out sorted.
  for (const auto& [name, text] : map) writer.field(name, text);
  writer.endObject();
}

bool Decoder::object(const Value& value) {
  if (!ok()) return false;
  if (value.is_object()) return true;
  mismatch("an object", value);
  return false;
}

void Decoder::fail(std::string_view what) {
  if (!ok()) return;
  std::string place;
  for (const auto& step : path_) {
    // Keys are joined with dots and indices attached directly: path items, [2], name gives
    // "items[2].name: expected text, found an integer".
    if (!place.empty() && !step.starts_with("[")) place += '.';
    place += step;
  }
  failure_ = place.empty() ? std::string(what) : place + ": " + std::string(what);
}

void Decoder::mismatch(std::string_view expected, const Value& found) {
  fail(std::string("expected ") + std::string(expected) + ", found " +
       std::string(typeName(found)));
}

const Value* Decoder::find(const Value& object, const char* key) {
  // A null member counts as absent, so field leaves the target untouched as for a missing key.
  if (!ok() || !object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

void Decoder::element(const Value& value, std::string& out) {
  // A null reaching here as a list element leaves the default-made element unchanged without
  // failing.
  if (value.is_string()) {
    out = value.get_ref<const std::string&>();
  } else if (!value.is_null()) {
    mismatch("text", value);
  }
}

void Decoder::element(const Value& value, std::int64_t& out) {
  // Integers above INT64_MAX are held as unsigned, so they are refused before the read; a float
  // such as 3.0 is not an integer and mismatches.
  if (value.is_number_unsigned() &&
      value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
    return fail("integer out of range");
  }
  if (value.is_number_integer()) {
    out = value.get<std::int64_t>();
  } else if (!value.is_null()) {
    mismatch("an integer", value);
  }
}

void Decoder::element(const Value& value, double& out) {
  // Any number kind is accepted; integers above 2^53 round when converted.
  if (value.is_number()) {
    out = value.get<double>();
  } else if (!value.is_null()) {
    mismatch("a number", value);
  }
}

void Decoder::element(const Value& value, bool& out) {
  if (value.is_boolean()) {
    out = value.get<bool>();
  } else if (!value.is_null()) {
    mismatch("a boolean", value);
  }
}

void Decoder::element(const Value& value, std::map<std::string, std::string>& out) {
  // Unlike the scalar readers, a null map reaching here through a list fails as a mismatch.
  if (!value.is_object()) return mismatch("an object", value);
  // Cleared first, so the read replaces the map rather than merging into it.
  out.clear();
  for (const auto& [name, text] : value.items()) {
    path_.push_back(name);
    element(text, out[name]);
    path_.pop_back();
  }
}

}  // namespace vellora::json
