// Error construction, wrapping and identity tests.
#include "base/error.h"

#include <atomic>

#include "base/context.h"

namespace navo {

// Builds errors and answers questions about them by walking the chain of wrapped causes. Each
// sentinel draws a fresh non-zero id, which copies and like() carry on, so identity rests on the
// id and not on the message. The nearest error in the chain with a kind or HTTP status decides the
// answer.
Error Error::sentinel(std::string message) {
  static std::atomic<std::uintptr_t> next{1};
  Error e(std::move(message));
  e.sentinelId_ = next.fetch_add(1);
  return e;
}

Error Error::like(const Error& sentinel, std::string message) {
  Error e(std::move(message));
  e.sentinelId_ = sentinel.sentinelId_;
  return e;
}

Error Error::wrap(std::string_view context, const Error& inner) {
  Error e(std::string(context) + ": " + inner.message_);
  // The inner error is copied, so the chain does not depend on the caller's object staying alive.
  e.cause_ = std::make_shared<const Error>(inner);
  return e;
}

Error Error::http(int status, std::string message) {
  Error e(std::move(message));
  e.httpStatus_ = status;
  return e;
}

Error Error::withKind(ErrorKind kind) const {
  Error e = *this;
  e.kind_ = kind;
  return e;
}

ErrorKind Error::kind() const {
  for (const Error* e = this; e; e = e->cause_.get())
    if (e->kind_ != ErrorKind::none) return e->kind_;
  return ErrorKind::none;
}

const char* errorKindName(const Error& e) {
  switch (e.kind()) {
    case ErrorKind::connect: return "connect";
    case ErrorKind::lookup: return "lookup";
    case ErrorKind::timeout: return "timeout";
    case ErrorKind::tls: return "tls";
    case ErrorKind::none: break;
  }
  // An explicit kind wins over the deadline sentinel, and both win over an HTTP status.
  if (e.is(errDeadlineExceeded())) return "timeout";
  if (e.httpStatus() != 0) return "http";
  return "";
}

bool Error::is(const Error& sentinel) const {
  // Id 0 marks ordinary errors; without this test any two of them would match.
  if (sentinel.sentinelId_ == 0) return false;
  for (const Error* e = this; e; e = e->cause_.get())
    if (e->sentinelId_ == sentinel.sentinelId_) return true;
  return false;
}

int Error::httpStatus() const {
  for (const Error* e = this; e; e = e->cause_.get())
    if (e->httpStatus_ != 0) return e->httpStatus_;
  return 0;
}

}  // namespace navo
