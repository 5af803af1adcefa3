// Owner lookups that must not stall the page: each runs on a worker thread
// and is waited for up to a limit (a longer one until the first answer of
// the run, which on some systems comes slowly). At most one worker exists at a time: a
// lookup that outlives its caller's limit keeps the next caller waiting
// (within that caller's own limit) instead of starting another. A system
// whose lookups time out twice, or that is found to name no owners, is
// untold for the rest of the run and is not asked again.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "base/thread.h"
#include "ui/peer.h"

namespace navo {

class OwnerLookups {
 public:
  // Starts `fn` on a thread of its own; false when no thread could start.
  using StartThread = std::function<bool(std::function<void()> fn)>;

  OwnerLookups(std::chrono::milliseconds limit, std::chrono::milliseconds firstLimit,
               StartThread start = startDetachedThread);

  // The lookup's answer, or unknown when it took longer than the limit (or
  // no worker could start), or untold once the system is known to be so.
  PeerOwner run(std::function<PeerOwner()> lookup);
  // From now on every lookup answers untold with `why` (said once a lookup
  // has shown it).
  void markUntold(const std::string& why);


 private:
  struct State;
  PeerOwner timedOut(State& s);

  std::chrono::milliseconds limit_, firstLimit_;
  StartThread start_;
  std::shared_ptr<State> state_;
};

}  // namespace navo
