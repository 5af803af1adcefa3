// WakeSignal: a one-slot signal. A post while one is already pending is
// dropped, so a burst of posts wakes the waiter exactly once.
#pragma once

#include <condition_variable>
#include <mutex>

#include "base/context.h"

namespace navo {

class WakeSignal {
 public:
  // Never blocks.
  void post();
  // Waits for a pending post and consumes it; false when ctx ended first.
  bool wait(const Context& ctx);
  // Consumes a pending post without waiting; true when there was one.
  bool tryTake();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool pending_ = false;
};

// OnceSignal: fires once; later fire() calls do nothing. The quit signal.
class OnceSignal {
 public:
  void fire();
  bool fired() const;
  void wait() const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool fired_ = false;
};

}  // namespace navo
