// Error values: one small type for every failure in the program.
//
// An Error carries a message, an optional wrapped cause, an optional sentinel
// identity and an optional HTTP status. Wrapping prefixes context ("context:
// inner"); sentinels are shared values that callers recognise with is(), also
// through any number of wraps.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace navo {

// What sort of failure an error is, where the platform layer knows it: the
// local page leads with words for a shop user chosen by it. An HTTP status
// and a passed time limit have their own marks (httpStatus(), the deadline
// sentinel); errorKindName() reads all of them.
enum class ErrorKind { none, connect, lookup, timeout, tls };

class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}

  // A sentinel: give each one a single static home and compare with is().
  static Error sentinel(std::string message);

  // A message of its own with the identity of `sentinel`: is(sentinel) holds.
  static Error like(const Error& sentinel, std::string message);

  // "context: inner", keeping inner reachable for is() and httpStatus().
  static Error wrap(std::string_view context, const Error& inner);

  // An unsuccessful HTTP reply; the text is the message alone.
  static Error http(int status, std::string message);

  const std::string& message() const { return message_; }

  // The same error marked with a kind.
  Error withKind(ErrorKind kind) const;
  // The kind of this error or of the nearest wrapped one that has one.
  ErrorKind kind() const;

  // True when this error, or any error it wraps, is the given sentinel.
  bool is(const Error& sentinel) const;

  // The HTTP status of this error or the nearest wrapped one; 0 when none.
  int httpStatus() const;

  // The wrapped cause, or null.
  const Error* cause() const { return cause_.get(); }

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
  std::uintptr_t sentinelId_ = 0;
  int httpStatus_ = 0;
  ErrorKind kind_ = ErrorKind::none;
};

// "connect", "lookup", "timeout", "tls", "http" (an unsuccessful reply) or
// "" when nothing says: the names the local page's JSON carries.
const char* errorKindName(const Error& e);

}  // namespace navo
