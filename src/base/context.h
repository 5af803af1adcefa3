// Context: cancellation and deadlines passed down through calls, as in Go.
//
// A Context is a cheap shared handle. It ends when its cancel function is
// called, when its parent ends, or when its deadline passes. Children never
// outlive their parent's deadline. Waiting on a context is how every timer
// and ticker in the program is built, so a cancel wakes all of them at once.
//
// onCancel() hooks run once, on the thread that cancels (or at registration
// when the context has already ended by cancellation). A passing deadline is
// seen by done() and the waits but runs no hook; code that must act at the
// deadline (the HTTP backends) reads deadline() and sets its own limit.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "base/error.h"

namespace navo {

using Clock = std::chrono::steady_clock;

// The errors a context ends with; compare with Error::is.
const Error& errCanceled();          // "context canceled"
const Error& errDeadlineExceeded();  // "context deadline exceeded"

class Context;
using CancelFunc = std::function<void()>;

// Unregisters its hook when destroyed, so a hook never outlives what it uses.
class CancelHook {
 public:
  CancelHook() = default;
  CancelHook(CancelHook&&) noexcept;
  CancelHook& operator=(CancelHook&&) noexcept;
  CancelHook(const CancelHook&) = delete;
  CancelHook& operator=(const CancelHook&) = delete;
  ~CancelHook();

 private:
  friend class Context;
  struct State;
  std::shared_ptr<State> state_;
};

class Context {
 public:
  // A root that is never cancelled and has no deadline.
  static Context background();
  static std::pair<Context, CancelFunc> withCancel(const Context& parent);
  static std::pair<Context, CancelFunc> withTimeout(const Context& parent, Clock::duration d);

  bool done() const;
  // Why the context ended: errCanceled() or errDeadlineExceeded(); only
  // meaningful once done() is true.
  Error err() const;
  std::optional<Clock::time_point> deadline() const;

  // Waits for at most `d`; true when the context ended first.
  bool wait(Clock::duration d) const;
  void waitDone() const;

  [[nodiscard]] CancelHook onCancel(std::function<void()> hook) const;

  struct State;

 private:
  explicit Context(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
};

}  // namespace navo
