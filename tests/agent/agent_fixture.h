// A running agent against the Navo Hub simulator on 127.0.0.1, with the
// printers, the print call, the retry waits and the folder watcher's clock
// and ticks under the test's control.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "agent/agent.h"
#include "base/files.h"
#include "settings/logging.h"
#include "tests/support/eventually.h"
#include "tests/support/testdir.h"
#include "tools/hubsim/hubsim.h"

namespace navo {

using namespace std::chrono_literals;

// The folder watcher's ticks, given out by the test one at a time.
class TickGate {
 public:
  // The watcher's side: one pass of its loop is over; waits for the next
  // tick, true when ctx ended first.
  bool wait(const Context& ctx) {
    CancelHook hook = ctx.onCancel([this] {
      std::lock_guard lock(mu_);
      cv_.notify_all();
    });
    std::unique_lock lock(mu_);
    ++passes_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return given_ > taken_ || ctx.done(); });
    if (given_ <= taken_) return true;
    ++taken_;
    return false;
  }
  // Waits until the loop has finished `n` passes in all (the first scan
  // runs before any tick).
  bool waitPasses(int n, Duration limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return passes_ >= n; });
  }
  // Gives one tick and waits for the pass it starts to end.
  bool step() {
    int want;
    {
      std::lock_guard lock(mu_);
      ++given_;
      want = passes_ + 1;
    }
    cv_.notify_all();
    return waitPasses(want);
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int passes_ = 0, given_ = 0, taken_ = 0;
};

class AgentFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(hub.start());
    hub.addPairingCode("ABC123", "token-1", 7);
    hub.acceptToken("token-1");
    setupLogging(dir.file("navo-print.log"));
    store = std::make_unique<configStore>(dir.file("config.json"));
    invoices = dir.file("Invoices");
  }

  void TearDown() override {
    stopAgent();
    hub.stop();
  }

  void pairInFile(const std::string& token = "token-1") {
    ASSERT_TRUE(store->Update([&](Config& c) {
      c.BaseURL = hub.baseURL();
      c.Token = token;
      c.AgentID = 7;
    }));
  }

  // Prints go to `print` unless a test sets realPrinting.
  void startAgent() {
    makeAgent();
    auto [ctx, cancel] = Context::withCancel(Context::background());
    stopRoot = cancel;
    runner = std::thread([this, ctx = ctx] { agent->Run(ctx); });
  }

  // The agent without its run loop, for tests that drive the watcher.
  void makeAgent() {
    // A restart: the last agent is gone (its journal closed) before the
    // next one reads the journal.
    agent.reset();
    AgentDeps deps;
    deps.machine = "PC-TEST";
    deps.listPrinters = [this]() -> Result<std::vector<LocalPrinter>> {
      std::lock_guard lock(mu);
      ++listings;
      if (listError) return fail(*listError);
      return localPrinters;
    };
    if (!realPrinting)
      deps.print = [this](const Context&, const std::optional<PrinterRef>& p,
                          std::string_view data) -> Result<PrinterState> {
        if (beforePrint) beforePrint(data);
        std::lock_guard lock(mu);
        printed.emplace_back(Describe(p), std::string(data));
        if (!p) return fail("no printer chosen — pick one in Navo Hub → Settings → Printers");
        return {};
      };
    deps.sleep = [this](const Context& ctx, Duration d) {
      {
        std::lock_guard lock(mu);
        sleeps.push_back(d);
      }
      return ctx.wait(std::min<Duration>(d, 5ms));
    };
    deps.printerCheckPeriod = checkPeriod;
    deps.helloDeadline = helloDeadline;
    deps.outboxStartGrace = outboxGrace;
    deps.reportPauseUnit = 1ms;
    deps.now = [this] {
      std::lock_guard lock(mu);
      return watchClock ? *watchClock : std::chrono::system_clock::now() + clockAhead.load();
    };
    if (ticks) deps.watchTick = [t = ticks](const Context& ctx) { return t->wait(ctx); };
    agent = std::make_unique<Agent>(*store, std::move(deps));
    agent->setWatchOverride(invoices);
  }

  // Sets the watcher's clock; until then it reads the system clock.
  void setWatchClock(TimePoint t) {
    std::lock_guard lock(mu);
    watchClock = t;
  }

  void stopAgent() {
    if (!runner.joinable()) return;
    stopRoot();
    runner.join();
  }
  // What a quit does, from any thread (a print callback, say); the run
  // loop then ends on its own.
  void quit() { stopRoot(); }

  // The hub's results without repeats of one already there: a second copy
  // of the same report is harmless, and the client may send one when a
  // connection breaks around the reply.
  std::vector<SimResult> distinctResults(std::size_t n) {
    std::vector<SimResult> out;
    eventually([&] {
      out.clear();
      for (const auto& r : hub.results()) {
        bool seen = false;
        for (const auto& o : out) seen |= o.id == r.id && o.status == r.status && o.error == r.error;
        if (!seen) out.push_back(r);
      }
      return out.size() >= n;
    });
    return out;
  }

  // Waits until every job the agent took has its result reported and its
  // journal is empty again: stopping before would cut a report that Navo
  // Hub may already have counted, and the next start would send it again.
  bool settled() {
    return eventually([&] { return readFile(dir.file("jobs.journal")).value_or("x").empty(); });
  }

  std::string log() const {
    auto r = readFile(dir.file("navo-print.log"));
    return r ? *r : "";
  }

  TestDir dir;
  HubSim hub;
  std::unique_ptr<configStore> store;
  std::unique_ptr<Agent> agent;
  Duration checkPeriod = 30s;
  Duration helloDeadline = 20s;
  Duration outboxGrace = 10min;
  bool realPrinting = false;
  std::string invoices;                // the watched folder
  std::shared_ptr<TickGate> ticks;     // set before starting: the test gives the ticks
  // Runs before each fake print, outside the lock; set before startAgent.
  std::function<void(std::string_view data)> beforePrint;
  // How far the agent's wall clock runs ahead of the real one.
  std::atomic<std::chrono::system_clock::duration> clockAhead{std::chrono::system_clock::duration{}};

  std::mutex mu;
  std::vector<LocalPrinter> localPrinters{{"Office Laser", false}, {"Zebra ZD421", true}};
  std::optional<Error> listError;
  int listings = 0;  // calls of listPrinters
  std::vector<std::pair<std::string, std::string>> printed;  // label, bytes
  std::vector<Duration> sleeps;
  std::optional<TimePoint> watchClock;

 private:
  CancelFunc stopRoot;
  std::thread runner;
};

}  // namespace navo
