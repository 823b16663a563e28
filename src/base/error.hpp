// Errors as values: a message plus the error it wraps, so callers can test the root cause.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace zl {

// What kind of failure lies at the root of an error chain.
enum class ErrorKind { Other, NotExist, Canceled, DeadlineExceeded };

class Error {
 public:
  Error() = default;
  explicit Error(std::string message, ErrorKind kind = ErrorKind::Other);

  // "context: cause", keeping the cause for root-cause tests.
  static Error wrap(std::string_view context, const Error& cause);

  const std::string& message() const { return message_; }
  // Kind of the innermost cause.
  ErrorKind kind() const;
  bool isNotExist() const { return kind() == ErrorKind::NotExist; }

 private:
  std::string message_;
  ErrorKind kind_ = ErrorKind::Other;
  std::shared_ptr<const Error> cause_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message, ErrorKind kind = ErrorKind::Other) {
  return std::unexpected<Error>(Error(std::move(message), kind));
}
inline std::unexpected<Error> fail(const Error& e) { return std::unexpected<Error>(e); }
inline std::unexpected<Error> failWrap(std::string_view context, const Error& cause) {
  return std::unexpected<Error>(Error::wrap(context, cause));
}

}  // namespace zl
