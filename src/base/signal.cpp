// The one-slot wake signal and the once-only signal.
#include "base/signal.h"

namespace navo {

void WakeSignal::post() {
  {
    std::lock_guard lock(mu_);
    pending_ = true;
  }
  cv_.notify_all();
}

bool WakeSignal::wait(const Context& ctx) {
  CancelHook hook = ctx.onCancel([this] {
    std::lock_guard lock(mu_);
    cv_.notify_all();
  });
  std::unique_lock lock(mu_);
  for (;;) {
    if (pending_) {
      pending_ = false;
      return true;
    }
    if (ctx.done()) return false;
    // A deadline runs no hook, so wake up in time to notice it.
    if (auto d = ctx.deadline()) cv_.wait_until(lock, *d);
    else cv_.wait(lock);
  }
}

bool WakeSignal::tryTake() {
  std::lock_guard lock(mu_);
  const bool was = pending_;
  pending_ = false;
  return was;
}

void OnceSignal::fire() {
  {
    std::lock_guard lock(mu_);
    fired_ = true;
  }
  cv_.notify_all();
}

bool OnceSignal::fired() const {
  std::lock_guard lock(mu_);
  return fired_;
}

void OnceSignal::wait() const {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return fired_; });
}

}  // namespace navo
