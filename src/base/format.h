// format(): printf-like texts with the program's verbs.
//
//   %s  text            %d  decimal integer      %% a percent sign
//   %v  a value in its usual form: an error as its message, a Duration as
//       1s / 1m0s / 2m30s, numbers and text as they are
//   %q  text in double quotes with Go-style backslash escapes
//
// A verb without a matching argument prints as %!v(MISSING); surplus
// arguments are ignored. Never throws.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "base/error.h"

namespace navo {

using Duration = std::chrono::nanoseconds;

class FmtArg {
 public:
  FmtArg(std::string_view s) : v_(s) {}
  FmtArg(const std::string& s) : v_(std::string_view(s)) {}
  FmtArg(const char* s) : v_(std::string_view(s ? s : "")) {}
  FmtArg(bool b) : v_(b) {}
  FmtArg(double d) : v_(d) {}
  FmtArg(const Error& e) : v_(std::string_view(e.message())) {}
  template <typename Rep, typename Period>
  FmtArg(std::chrono::duration<Rep, Period> d)
      : v_(std::chrono::duration_cast<Duration>(d)) {}
  template <typename I, typename = std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>>
  FmtArg(I i) : v_(static_cast<std::int64_t>(i)) {}

  void append(std::string& out, char verb) const;

 private:
  std::variant<std::string_view, std::int64_t, bool, double, Duration> v_;
};

std::string formatArgs(std::string_view fmt, const FmtArg* args, std::size_t n);

template <typename... Args>
std::string format(std::string_view fmt, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return formatArgs(fmt, nullptr, 0);
  } else {
    const FmtArg list[] = {FmtArg(args)...};
    return formatArgs(fmt, list, sizeof...(Args));
  }
}

}  // namespace navo
