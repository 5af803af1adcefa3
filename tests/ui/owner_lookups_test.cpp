// Owner lookups bounded in time: one worker at a time, timeouts remembered.
#include "ui/owner_lookups.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace navo {
namespace {

using namespace std::chrono_literals;

// Threads the lookups start, joined at the end; `fail` refuses to start one.
struct Threads {
  std::vector<std::thread> started;
  bool fail = false;
  OwnerLookups::StartThread start() {
    return [this](std::function<void()> fn) {
      if (fail) return false;
      started.emplace_back(std::move(fn));
      return true;
    };
  }
  ~Threads() {
    for (auto& t : started) t.join();
  }
};

// A lookup that answers only once released.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  void release() {
    std::lock_guard lock(mu);
    open = true;
    cv.notify_all();
  }
  PeerOwner wait() {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return open; });
    return {PeerOwner::self, {}};
  }
};

TEST(OwnerLookups, AnswersInTime) {
  Threads threads;
  OwnerLookups lookups(10s, 10s, threads.start());
  EXPECT_EQ(lookups.run([] { return PeerOwner{PeerOwner::other, "uid 7"}; }).detail, "uid 7");
  EXPECT_EQ(lookups.run([] { return PeerOwner{PeerOwner::self, {}}; }).kind, PeerOwner::self);
}

TEST(OwnerLookups, ASystemThatTimesOutTwiceIsUntoldWithOneWorkerAtMost) {
  Gate gate;
  Threads threads;
  OwnerLookups lookups(50ms, 50ms, threads.start());
  std::atomic<int> asked{0};
  auto slow = [&] {
    ++asked;
    return gate.wait();
  };
  EXPECT_EQ(lookups.run(slow).kind, PeerOwner::unknown);
  // The first worker still runs: the second caller waits for it, not for a
  // worker of its own, and its timeout is the second.
  EXPECT_EQ(lookups.run(slow).kind, PeerOwner::untold);
  EXPECT_EQ(lookups.run(slow).kind, PeerOwner::untold);
  EXPECT_EQ(threads.started.size(), 1u);
  gate.release();
  threads.started.front().join();
  threads.started.clear();
  EXPECT_EQ(lookups.run(slow).kind, PeerOwner::untold) << "remembered for the run";
  EXPECT_EQ(asked, 1);
}

TEST(OwnerLookups, AWorkerThatCannotStartRefusesThatOneOnly) {
  Threads threads;
  OwnerLookups lookups(10s, 10s, threads.start());
  threads.fail = true;
  const PeerOwner refused = lookups.run([] { return PeerOwner{PeerOwner::self, {}}; });
  EXPECT_EQ(refused.kind, PeerOwner::unknown);
  threads.fail = false;
  EXPECT_EQ(lookups.run([] { return PeerOwner{PeerOwner::self, {}}; }).kind, PeerOwner::self);
}

TEST(OwnerLookups, MarkedUntoldAnswersSoWithoutAsking) {
  Threads threads;
  OwnerLookups lookups(10s, 10s, threads.start());
  lookups.markUntold("no owners here");
  const PeerOwner o = lookups.run([] { return PeerOwner{PeerOwner::self, {}}; });
  EXPECT_EQ(o.kind, PeerOwner::untold);
  EXPECT_EQ(o.detail, "no owners here");
  EXPECT_TRUE(threads.started.empty());
}

}  // namespace
}  // namespace navo
