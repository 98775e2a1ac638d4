#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace vellora::translation {

// The signed-in account: its id and the service's bearer token, protected by the vault and written
// in standard Base64. The token itself never reaches the disk.
struct sessionState {
  std::string user;
  std::string secret;
};

// Which work and which account a translation task submitted from this device belongs to.
struct bindingState {
  std::string book;
  std::string user;
};

// An upload that was started and not yet confirmed by the service: the account that started it.
struct pendingState {
  std::string user;
};

// The whole content of "translation-client.json".
struct clientDiskState {
  // The base URL in use when the file was written; written for people reading the file, never
  // read back (the environment decides at every start).
  std::string endpoint;
  std::optional<sessionState> session;
  // Keyed by the task id written as a decimal string.
  std::map<std::string, bindingState> bindings;
  std::optional<pendingState> pending;
  bool helloSent = false;
};

void write(json::Writer& writer, const sessionState& session);
void write(json::Writer& writer, const bindingState& binding);
void write(json::Writer& writer, const pendingState& pending);
void write(json::Writer& writer, const std::map<std::string, bindingState>& bindings);
void write(json::Writer& writer, const clientDiskState& state);

void decode(json::Decoder& decoder, const json::Value& value, sessionState& session);
void decode(json::Decoder& decoder, const json::Value& value, bindingState& binding);
void decode(json::Decoder& decoder, const json::Value& value, pendingState& pending);
void decode(json::Decoder& decoder, const json::Value& value,
            std::map<std::string, bindingState>& bindings);
void decode(json::Decoder& decoder, const json::Value& value, clientDiskState& state);

}  // namespace vellora::translation
