#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace vellora::json {

using Value = nlohmann::json;

// The deepest nesting of arrays and objects that `parse` accepts.
inline constexpr std::size_t kMaxDepth = 512;

// Parses JSON text. Ill-formed UTF-8 inside strings is read as U+FFFD instead of failing the
// whole document; text nested deeper than kMaxDepth is refused. The error's text is the parser's,
// such as "parse error at line 1, column 3: syntax error while parsing value - invalid literal;
// last read: 'x'".
Result<Value> parse(std::string_view text);

// Writes JSON text straight from records, keys in the order they are written: compact, or indented
// by `indent` spaces per level the way the catalog is stored. Ill-formed UTF-8 is written as
// U+FFFD, so a stray byte in a file name can never produce a broken file. Whole numbers held as
// doubles are written without a fraction (19, not 19.0).
//
// A record type T joins in with a free function `void write(Writer&, const T&)`.
class Writer {
 public:
  explicit Writer(int indent = -1) : indent_(indent) {}

  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  void key(std::string_view name);

  void string(std::string_view text);
  void integer(std::int64_t whole);
  void number(double real);
  void boolean(bool flag);
  void null();
  // Any parsed JSON value, object members in their stored order.
  void value(const Value& any);

  template <class T>
  void field(std::string_view name, const T& value);

  void reserve(std::size_t bytes) { out_.reserve(bytes); }
  std::string take() { return std::move(out_); }

 private:
  void beforeValue();
  void close(char bracket);
  void newline(std::size_t depth);

  struct Level {
    bool empty = true;
  };
  std::string out_;
  std::vector<Level> levels_;
  int indent_;
  bool afterKey_ = false;
};

void write(Writer& writer, std::string_view text);
inline void write(Writer& writer, const std::string& text) { writer.string(text); }
inline void write(Writer& writer, const char* text) { writer.string(text); }
inline void write(Writer& writer, std::int64_t number) { writer.integer(number); }
inline void write(Writer& writer, double number) { writer.number(number); }
inline void write(Writer& writer, bool flag) { writer.boolean(flag); }
inline void write(Writer& writer, std::nullptr_t) { writer.null(); }
inline void write(Writer& writer, const Value& any) { writer.value(any); }
void write(Writer& writer, const std::map<std::string, std::string>& map);

// An absent value is written as null.
template <class T>
void write(Writer& writer, const std::optional<T>& value) {
  if (value) {
    write(writer, *value);
  } else {
    writer.null();
  }
}

template <class T>
void write(Writer& writer, const std::vector<T>& list) {
  writer.beginArray();
  for (const T& element : list) write(writer, element);
  writer.endArray();
}

template <class T>
void Writer::field(std::string_view name, const T& value) {
  key(name);
  write(*this, value);
}

// The JSON text of a record.
template <class T>
std::string encode(const T& record, int indent = -1) {
  Writer writer(indent);
  write(writer, record);
  return writer.take();
}

// Reads typed fields out of parsed JSON into records. An absent or null key leaves the target as it
// is; a value of another type records the first failure, with the place where it was found, and
// the later reads become no-ops.
//
// A record type T joins in with a free function `void decode(Decoder&, const Value&, T&)`.
class Decoder {
 public:
  bool ok() const { return failure_.empty(); }
  Error error() const { return Error{failure_}; }

  // Checks that `value` is an object; records a failure otherwise.
  bool object(const Value& value);
  void fail(std::string_view what);

  // Reads `key` of `object` into `out`: text, integers, numbers, booleans, optionals of these, a
  // map of text to text, lists, or any record with a `decode` function.
  template <class T>
  void field(const Value& object, const char* key, T& out) {
    const Value* value = find(object, key);
    if (value == nullptr) return;
    path_.push_back(key);
    element(*value, out);
    path_.pop_back();
  }

  // Reads a whole JSON array whose elements are records or scalars.
  template <class T>
  void list(const Value& value, std::vector<T>& out) {
    if (!ok()) return;
    if (!value.is_array()) return mismatch("an array", value);
    out.clear();
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size() && ok(); ++i) {
      path_.push_back("[" + std::to_string(i) + "]");
      element(value[i], out.emplace_back());
      path_.pop_back();
    }
  }

 private:
  const Value* find(const Value& object, const char* key);
  void mismatch(std::string_view expected, const Value& found);

  void element(const Value& value, std::string& out);
  void element(const Value& value, std::int64_t& out);
  void element(const Value& value, double& out);
  void element(const Value& value, bool& out);
  void element(const Value& value, std::map<std::string, std::string>& out);
  template <class T>
  void element(const Value& value, std::optional<T>& out) {
    T inner{};
    element(value, inner);
    if (ok()) out = std::move(inner);
  }
  template <class T>
  void element(const Value& value, std::vector<T>& out) {
    list(value, out);
  }
  template <class T>
  void element(const Value& value, T& out) {
    decode(*this, value, out);
  }

  std::vector<std::string> path_;
  std::string failure_;
};

// Decodes a whole document into a record of type T.
template <class T>
Result<T> decodeAs(const Value& value) {
  Decoder decoder;
  T record{};
  if constexpr (requires { decoder.list(value, record); }) {
    decoder.list(value, record);
  } else {
    decode(decoder, value, record);
  }
  if (!decoder.ok()) return std::unexpected(decoder.error());
  return record;
}

}  // namespace vellora::json
