// A running agent against the Navo Hub simulator on 127.0.0.1, with the
// printers, the print call and the retry waits under the test's control.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "agent/agent.h"
#include "base/files.h"
#include "settings/logging.h"
#include "tests/support/testdir.h"
#include "tools/hubsim/hubsim.h"

namespace navo {

using namespace std::chrono_literals;

// Polls `cond` until it holds or `limit` passes; the bound only keeps a broken
// build from hanging.
template <typename F>
bool eventually(F cond, Duration limit = 20s) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return cond();
}

class AgentFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(hub.start());
    hub.addPairingCode("ABC123", "token-1", 7);
    hub.acceptToken("token-1");
    setupLogging(dir.file("navo-print.log"));
    store = std::make_unique<configStore>(dir.file("config.json"));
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
    AgentDeps deps;
    deps.machine = "PC-TEST";
    deps.listPrinters = [this]() -> Result<std::vector<LocalPrinter>> {
      std::lock_guard lock(mu);
      if (listError) return fail(*listError);
      return localPrinters;
    };
    if (!realPrinting)
      deps.print = [this](const Context&, const std::optional<PrinterRef>& p,
                          std::string_view data) -> Result<> {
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
    deps.now = [this] { return std::chrono::system_clock::now() + clockAhead.load(); };
    deps.reportPauseUnit = 1ms;
    agent = std::make_unique<Agent>(*store, std::move(deps));
    auto [ctx, cancel] = Context::withCancel(Context::background());
    stopRoot = cancel;
    runner = std::thread([this, ctx = ctx] { agent->Run(ctx); });
  }

  void stopAgent() {
    if (!runner.joinable()) return;
    stopRoot();
    runner.join();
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
  bool realPrinting = false;
  // Runs before each fake print, outside the lock; set before startAgent.
  std::function<void(std::string_view data)> beforePrint;
  // How far the agent's wall clock runs ahead of the real one.
  std::atomic<std::chrono::system_clock::duration> clockAhead{std::chrono::system_clock::duration{}};

  std::mutex mu;
  std::vector<LocalPrinter> localPrinters{{"Office Laser", false}, {"Zebra ZD421", true}};
  std::optional<Error> listError;
  std::vector<std::pair<std::string, std::string>> printed;  // label, bytes
  std::vector<Duration> sleeps;

 private:
  CancelFunc stopRoot;
  std::thread runner;
};

}  // namespace navo
