// Result<T>: a value or the Error that explains why there is none.
//
// Callers check with `if (!r)` and read r.error().message(), or pass the
// failure up with TRY. Result<> is the outcome of an operation with no value
// (the name Status belongs to the agent's snapshot).
#pragma once

#include <expected>
#include <utility>

#include "base/error.h"
#include "base/format.h"

namespace navo {

template <typename T = void>
using Result = std::expected<T, Error>;

// `return fail("text")` or `return failf("job %d failed", id)`.
inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}
inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(std::move(e)); }
template <typename... Args>
std::unexpected<Error> failf(std::string_view fmt, const Args&... args) {
  return fail(format(fmt, args...));
}
// "context: inner".
inline std::unexpected<Error> failWrap(std::string_view context, const Error& inner) {
  return fail(Error::wrap(context, inner));
}

namespace detail {
template <typename T>
T take(Result<T>&& r) { return std::move(r).value(); }
inline void take(Result<>&&) {}
}  // namespace detail

}  // namespace navo

// Evaluates a Result; on failure returns its Error from the enclosing
// function, otherwise yields the value (nothing for Result<>).
#define TRY(expr)                                                       \
  ({                                                                    \
    auto navo_try_ = (expr);                                            \
    if (!navo_try_) return std::unexpected<::navo::Error>(              \
        std::move(navo_try_).error());                                  \
    ::navo::detail::take(std::move(navo_try_));                         \
  })
