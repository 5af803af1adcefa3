// One owner lookup at a time, each bounded in time; timeouts are remembered.
#include "ui/owner_lookups.h"

#include <condition_variable>
#include <mutex>
#include <optional>

namespace navo {

struct OwnerLookups::State {
  std::mutex mu;
  std::condition_variable cv;
  bool busy = false;  // a worker is running
  int timeouts = 0;
  bool answered = false;  // a lookup has answered in this run
  std::optional<std::string> untold;
};

OwnerLookups::OwnerLookups(std::chrono::milliseconds limit, std::chrono::milliseconds firstLimit,
                           StartThread start)
    : limit_(limit), firstLimit_(firstLimit), start_(std::move(start)), state_(std::make_shared<State>()) {}

void OwnerLookups::markUntold(const std::string& why) {
  std::lock_guard lock(state_->mu);
  if (!state_->untold) state_->untold = why;
  state_->cv.notify_all();
}

PeerOwner OwnerLookups::timedOut(State& s) {
  if (++s.timeouts >= 2 && !s.untold)
    s.untold = "the TCP table took too long to answer, twice";
  if (s.untold) return {PeerOwner::untold, *s.untold};
  return {PeerOwner::unknown, "the TCP table took too long to answer"};
}

PeerOwner OwnerLookups::run(std::function<PeerOwner()> lookup) {
  std::shared_ptr<State> s = state_;
  std::unique_lock lock(s->mu);
  const auto until = std::chrono::steady_clock::now() + (s->answered ? limit_ : firstLimit_);
  // An earlier lookup still running holds the one worker.
  if (!s->cv.wait_until(lock, until, [&] { return !s->busy || s->untold; })) return timedOut(*s);
  if (s->untold) return {PeerOwner::untold, *s->untold};
  s->busy = true;
  auto answer = std::make_shared<std::optional<PeerOwner>>();
  lock.unlock();
  const bool started = start_([s, answer, lookup = std::move(lookup)] {
    PeerOwner found = lookup();
    std::lock_guard done(s->mu);
    *answer = std::move(found);
    s->answered = true;
    s->busy = false;
    s->cv.notify_all();
  });
  lock.lock();
  if (!started) {
    s->busy = false;
    s->cv.notify_all();
    return {PeerOwner::unknown, "couldn't start the owner lookup"};
  }
  if (!s->cv.wait_until(lock, until, [&] { return answer->has_value() || s->untold; })) return timedOut(*s);
  if (answer->has_value()) return **answer;
  return {PeerOwner::untold, *s->untold};
}

}  // namespace navo
