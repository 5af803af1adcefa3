// Context: a tree of cancellable states; a cancel walks down to the children.
#include "base/context.h"

#include <condition_variable>
#include <list>
#include <mutex>
#include <vector>

namespace navo {

const Error& errCanceled() {
  static const Error e = Error::sentinel("context canceled");
  return e;
}

const Error& errDeadlineExceeded() {
  static const Error e = Error::sentinel("context deadline exceeded");
  return e;
}

// One registered hook. Its own lock lets a cancel on another thread finish
// running it before the registration's owner is destroyed.
struct HookEntry {
  std::mutex mu;
  bool dead = false;
  std::function<void()> fn;
  void run() {
    std::lock_guard lock(mu);
    if (!dead) fn();
    dead = true;
  }
};

struct CancelHook::State {
  std::weak_ptr<Context::State> owner;
  std::shared_ptr<HookEntry> entry;
};

struct Context::State {
  std::mutex mu;
  std::condition_variable cv;
  bool canceled = false;
  std::optional<Clock::time_point> deadline;
  std::list<std::shared_ptr<HookEntry>> hooks;
  std::vector<std::weak_ptr<State>> children;
  std::shared_ptr<State> parent;  // keeps the parent's deadline reachable

  void cancel() {
    std::list<std::shared_ptr<HookEntry>> run;
    std::vector<std::weak_ptr<State>> kids;
    {
      std::lock_guard lock(mu);
      if (canceled) return;
      canceled = true;
      run.swap(hooks);
      kids.swap(children);
    }
    cv.notify_all();
    for (auto& h : run) h->run();
    for (auto& w : kids)
      if (auto k = w.lock()) k->cancel();
  }

  bool expired() const { return deadline && Clock::now() >= *deadline; }
};

Context Context::background() { return Context(std::make_shared<State>()); }

std::pair<Context, CancelFunc> Context::withCancel(const Context& parent) {
  auto s = std::make_shared<State>();
  s->parent = parent.state_;
  s->deadline = parent.state_->deadline;
  bool parentCanceled;
  {
    std::lock_guard lock(parent.state_->mu);
    parentCanceled = parent.state_->canceled;
    if (!parentCanceled) {
      auto& kids = parent.state_->children;
      // Drop children that are gone so long-lived parents don't grow.
      std::erase_if(kids, [](const std::weak_ptr<State>& w) { return w.expired(); });
      kids.push_back(s);
    }
  }
  if (parentCanceled) s->cancel();
  std::weak_ptr<State> weak = s;
  return {Context(s), [weak] { if (auto p = weak.lock()) p->cancel(); }};
}

std::pair<Context, CancelFunc> Context::withTimeout(const Context& parent, Clock::duration d) {
  auto pair = withCancel(parent);
  auto& s = *pair.first.state_;
  const auto at = Clock::now() + d;
  std::lock_guard lock(s.mu);
  if (!s.deadline || at < *s.deadline) s.deadline = at;
  return pair;
}

bool Context::done() const {
  std::lock_guard lock(state_->mu);
  return state_->canceled || state_->expired();
}

Error Context::err() const {
  std::lock_guard lock(state_->mu);
  if (state_->canceled) return errCanceled();
  return errDeadlineExceeded();
}

std::optional<Clock::time_point> Context::deadline() const {
  std::lock_guard lock(state_->mu);
  return state_->deadline;
}

bool Context::wait(Clock::duration d) const {
  std::unique_lock lock(state_->mu);
  auto until = Clock::now() + d;
  if (state_->deadline && *state_->deadline < until) until = *state_->deadline;
  state_->cv.wait_until(lock, until, [&] { return state_->canceled; });
  return state_->canceled || state_->expired();
}

void Context::waitDone() const {
  std::unique_lock lock(state_->mu);
  if (state_->deadline) {
    state_->cv.wait_until(lock, *state_->deadline, [&] { return state_->canceled; });
  } else {
    state_->cv.wait(lock, [&] { return state_->canceled; });
  }
}

CancelHook Context::onCancel(std::function<void()> hook) const {
  CancelHook h;
  auto entry = std::make_shared<HookEntry>();
  entry->fn = std::move(hook);
  {
    std::lock_guard lock(state_->mu);
    if (!state_->canceled) {
      h.state_ = std::make_shared<CancelHook::State>();
      h.state_->owner = state_;
      h.state_->entry = entry;
      state_->hooks.push_back(std::move(entry));
      return h;
    }
  }
  entry->run();
  return h;
}

CancelHook::CancelHook(CancelHook&&) noexcept = default;
CancelHook& CancelHook::operator=(CancelHook&& o) noexcept {
  if (this != &o) {
    CancelHook drop(std::move(*this));
    state_ = std::move(o.state_);
  }
  return *this;
}

CancelHook::~CancelHook() {
  if (!state_) return;
  if (auto owner = state_->owner.lock()) {
    std::lock_guard lock(owner->mu);
    owner->hooks.remove(state_->entry);
  }
  // Waits for a hook that a cancel is running right now, then disarms it.
  std::lock_guard lock(state_->entry->mu);
  state_->entry->dead = true;
}

}  // namespace navo
