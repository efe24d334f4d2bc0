#pragma once
// The framework's error value: one message. Every failure of choosing, parsing or
// writing is returned as one of these; nothing in the framework throws.

#include <expected>
#include <string>
#include <utility>

namespace kest::cli {

class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

template <class T = void>
using Result = std::expected<T, Error>;
using Status = Result<void>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error(std::move(message)));
}

}  // namespace kest::cli
