#pragma once
// The program's one error type: a message and, where a lead-in wraps a cause, that
// cause, so that callers print the whole text and tests can still ask what went
// wrong underneath. Every layer returns failures as these values; nothing throws
// across a unit's edge.

#include <expected>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <system_error>

namespace kest::base {

class Error {
 public:
  explicit Error(std::string message);

  // "leadIn" followed by the cause's message, keeping the cause: wrap("failed to merge pdfs: ", e).
  static Error wrap(std::string_view leadIn, Error cause);

  // A file-system failure in the platform's form: "open out/a.pdf: No such file or directory".
  static Error fromSystem(std::string_view operation, std::string_view path, int errorNumber);
  static Error fromSystem(std::string_view operation, std::string_view path, const std::error_code& code);

  const std::string& message() const { return message_; }
  // The wrapped error, or nullptr when this error has no cause.
  const Error* cause() const { return cause_.get(); }

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
};

// A value or the error that kept it from being made; Result<> for "done or failed". It
// must be looked at: a caller that drops one drops a failure, and the compiler says so. A
// failure that is right to ignore is cast to void where it is dropped, with the reason.
template <class T = void>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using std::expected<T, Error>::expected;
  using std::expected<T, Error>::operator=;
  Result(const std::expected<T, Error>& other) : std::expected<T, Error>(other) {}
  Result(std::expected<T, Error>&& other) : std::expected<T, Error>(std::move(other)) {}
};

// Runs `work` and gives its result; an exception that leaves it becomes its failure instead:
// memory running out (std::bad_alloc, from anywhere below) "out of memory", any other its
// message. For the edges of units, which no exception may cross; making the "out of memory"
// failure takes no memory.
template <class Work>
auto catchFailures(Work&& work) -> decltype(work()) {
  try {
    return std::forward<Work>(work)();
  } catch (const std::bad_alloc&) { return std::unexpected(Error("out of memory")); } catch (const std::exception& e) {
    return std::unexpected(Error(e.what()));
  }
}

// The failure of any Result: `return fail("unknown command ...");`.
inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error(std::move(message))); }

}  // namespace kest::base
