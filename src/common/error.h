#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <system_error>

namespace vellora {

// The one error type of the host. `message` is shown to the user as it stands; `status` carries the
// HTTP status when the translation service refused a request (0 otherwise).
struct Error {
  std::string message;
  int status = 0;

  // A file-system failure in the platform's words, with the operation and the path in front, like
  // "open /home/a/library.json: Permission denied".
  static Error fromSystem(std::string_view operation, std::string_view path, std::error_code code);
  static Error fromErrno(std::string_view operation, std::string_view path, int errnum);
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error{std::move(message)});
}

}  // namespace vellora
