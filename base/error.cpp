/*
 * Builds messages by joining their parts; a wrapped cause sits behind a shared pointer, so copies
 * of an error share it.
 */
#include "base/error.hpp"

namespace kest::base {

Error::Error(std::string message) : message_(std::move(message)) {}

Error Error::wrap(std::string_view leadIn, Error cause) {
  Error wrapped(std::string(leadIn) + cause.message());
  // Must follow the line that reads the cause's message, since the move leaves that text
  // unspecified.
  wrapped.cause_ = std::make_shared<const Error>(std::move(cause));
  return wrapped;
}

Error Error::fromSystem(std::string_view operation, std::string_view path, int errorNumber) {
  return fromSystem(operation, path, std::error_code(errorNumber, std::generic_category()));
}

Error Error::fromSystem(std::string_view operation, std::string_view path, const std::error_code& code) {
  std::string message(operation);
  message += ' ';
  message += path;
  message += ": ";
  message += code.message();
  return Error(std::move(message));
}

}  // namespace kest::base
