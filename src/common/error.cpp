/*
 * Builds the host's Error for a failed system call as "<operation> <path>: <platform message>",
 * with errno values read through the generic category.
 */
#include "common/error.h"

namespace vellora {

Error Error::fromSystem(std::string_view operation, std::string_view path, std::error_code code) {
  std::string text;
  text.append(operation).append(" ").append(path).append(": ").append(code.message());
  return Error{std::move(text)};
}

Error Error::fromErrno(std::string_view operation, std::string_view path, int errnum) {
  return fromSystem(operation, path, std::error_code(errnum, std::generic_category()));
}

}  // namespace vellora
