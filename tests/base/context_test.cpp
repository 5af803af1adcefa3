#include "base/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/signal.h"

namespace navo {
namespace {

using namespace std::chrono_literals;

TEST(Context, CancelReachesChildrenAndHooks) {
  auto [parent, cancelParent] = Context::withCancel(Context::background());
  auto [child, cancelChild] = Context::withCancel(parent);
  std::atomic<int> hooks{0};
  CancelHook h = child.onCancel([&] { ++hooks; });
  EXPECT_FALSE(child.done());
  cancelParent();
  cancelParent();  // a second cancel does nothing
  EXPECT_TRUE(child.done());
  EXPECT_TRUE(child.err().is(errCanceled()));
  EXPECT_EQ(hooks.load(), 1);
  // A hook registered after the end runs at once.
  CancelHook late = child.onCancel([&] { ++hooks; });
  EXPECT_EQ(hooks.load(), 2);
  // A child of an ended parent starts ended.
  auto [grandchild, _] = Context::withCancel(child);
  EXPECT_TRUE(grandchild.done());
}

TEST(Context, DeadlinesAndWaits) {
  auto [ctx, cancel] = Context::withTimeout(Context::background(), 50ms);
  EXPECT_FALSE(ctx.wait(1ms));
  EXPECT_TRUE(ctx.wait(10s));  // the deadline cuts the wait short
  EXPECT_TRUE(ctx.done());
  EXPECT_TRUE(ctx.err().is(errDeadlineExceeded()));
  // A child cannot outlive its parent's deadline.
  auto [child, c2] = Context::withTimeout(ctx, 1h);
  EXPECT_TRUE(child.done());

  auto [waiter, stop] = Context::withCancel(Context::background());
  std::thread t([stop = stop] { std::this_thread::sleep_for(20ms); stop(); });
  const auto start = Clock::now();
  EXPECT_TRUE(waiter.wait(1h));
  EXPECT_LT(Clock::now() - start, 30s);
  t.join();
}

TEST(Context, UnregisteredHookNeverRuns) {
  auto [ctx, cancel] = Context::withCancel(Context::background());
  int runs = 0;
  { CancelHook h = ctx.onCancel([&] { ++runs; }); }
  cancel();
  EXPECT_EQ(runs, 0);
}

TEST(WakeSignal, KeepsOnePendingPost) {
  WakeSignal s;
  s.post();
  s.post();
  EXPECT_TRUE(s.tryTake());
  EXPECT_FALSE(s.tryTake());

  auto [ctx, cancel] = Context::withCancel(Context::background());
  std::thread t([cancel = cancel] { std::this_thread::sleep_for(20ms); cancel(); });
  EXPECT_FALSE(s.wait(ctx));  // ended by the cancel, not a post
  t.join();
  s.post();
  EXPECT_TRUE(s.wait(ctx));  // a pending post wins even after the end
}

TEST(OnceSignal, FiresOnceFromManyThreads) {
  OnceSignal q;
  std::vector<std::thread> ts;
  for (int i = 0; i < 8; ++i) ts.emplace_back([&] { q.fire(); });
  q.wait();
  for (auto& t : ts) t.join();
  EXPECT_TRUE(q.fired());
}

}  // namespace
}  // namespace navo
