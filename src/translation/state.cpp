/*
 * Converts the client's on-disk record to and from JSON: endpoint, signed-in session, task
 * bindings, pending-upload mark and hello flag. Each write opens an object, writes its keys and
 * closes it. Each decode returns without change unless the value is an object, then reads the same
 * keys. The bindings map becomes a JSON object named by task id strings, which the task code
 * builds with std::to_string.
 */
#include "translation/state.h"

namespace vellora::translation {

void write(json::Writer& writer, const sessionState& session) {
  writer.beginObject();
  writer.field("user", session.user);
  writer.field("secret", session.secret);
  writer.endObject();
}

void write(json::Writer& writer, const bindingState& binding) {
  writer.beginObject();
  writer.field("book", binding.book);
  writer.field("user", binding.user);
  writer.endObject();
}

void write(json::Writer& writer, const pendingState& pending) {
  writer.beginObject();
  writer.field("user", pending.user);
  writer.endObject();
}

void write(json::Writer& writer, const std::map<std::string, bindingState>& bindings) {
  writer.beginObject();
  // std::map iterates in string order, so ids 9 and 10 come out as "10" then "9". Nothing depends
  // on this order.
  for (const auto& [task, binding] : bindings) writer.field(task, binding);
  writer.endObject();
}

void write(json::Writer& writer, const clientDiskState& state) {
  writer.beginObject();
  writer.field("endpoint", state.endpoint);
  writer.field("session", state.session);
  writer.field("bindings", state.bindings);
  writer.field("pending", state.pending);
  writer.field("hello_sent", state.helloSent);
  writer.endObject();
}

void decode(json::Decoder& decoder, const json::Value& value, sessionState& session) {
  if (!decoder.object(value)) return;
  decoder.field(value, "user", session.user);
  decoder.field(value, "secret", session.secret);
}

void decode(json::Decoder& decoder, const json::Value& value, bindingState& binding) {
  if (!decoder.object(value)) return;
  decoder.field(value, "book", binding.book);
  decoder.field(value, "user", binding.user);
}

void decode(json::Decoder& decoder, const json::Value& value, pendingState& pending) {
  if (!decoder.object(value)) return;
  decoder.field(value, "user", pending.user);
}

void decode(json::Decoder& decoder, const json::Value& value,
            std::map<std::string, bindingState>& bindings) {
  if (!decoder.object(value)) return;
  // This runs only after the object check, so a non-object leaves the old bindings in place.
  // Otherwise no earlier entry survives.
  bindings.clear();
  // bindings[task] default-constructs the entry before decoding into it, so every listed key
  // yields an entry whatever its value.
  for (const auto& [task, binding] : value.items()) {
    // A null binding stays a binding, as an empty one.
    decoder.field(value, task.c_str(), bindings[task]);
  }
}

void decode(json::Decoder& decoder, const json::Value& value, clientDiskState& state) {
  if (!decoder.object(value)) return;
  decoder.field(value, "endpoint", state.endpoint);
  decoder.field(value, "session", state.session);
  decoder.field(value, "bindings", state.bindings);
  decoder.field(value, "pending", state.pending);
  decoder.field(value, "hello_sent", state.helloSent);
}

}  // namespace vellora::translation
