// The agent killed at chosen and at random moments, then started again
// against a Navo Hub that hands unreported jobs out again: every job ends
// with exactly one result and no label prints twice.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>

#include "agent/journal.h"
#include "base/files.h"
#include "base/format.h"
#include "base/process.h"
#include "settings/config.h"
#include "tests/support/eventually.h"
#include "tests/support/testdir.h"
#include "tools/hubsim/hubsim.h"

namespace navo {
namespace {

using namespace std::chrono_literals;

const PrinterRef kZebra{"system", "Zebra ZD421", "", 0};

std::string label(std::int64_t id) { return format("^XA^FDjob %d^FS^XZ", id); }

class JournalCrash : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(hub.start());
    hub.acceptToken("token-1");
    hub.setRedeliverUnreported(true);
    configStore store(config);
    ASSERT_TRUE(store.Update([&](Config& c) {
      c.BaseURL = hub.baseURL();
      c.Token = "token-1";
      c.AgentID = 7;
    }));
  }

  // A running stand-in, killed when it goes out of scope (a failed
  // assertion included).
  struct Running {
    std::optional<Child> child;
    ~Running() { stop(); }
    int stop() {
      if (!child) return -1;
      (void)child->kill();
      const int code = child->wait().value_or(-1);
      child.reset();
      return code;
    }
    int wait() {
      const int code = child->wait().value_or(-1);
      child.reset();
      return code;
    }
  };

  void run(Running& r, const std::string& crashAt = "") {
    std::vector<std::string> args = {config, printedPath};
    if (!crashAt.empty()) args.push_back(crashAt);
    auto c = startProcess(joinPath(parentPath(selfPath()), NAVO_JOURNAL_AGENT), args);
    ASSERT_TRUE(c) << c.error().message();
    r.child = std::move(*c);
  }

  // Nothing waits at the hub and the journal is empty: no job can come
  // back to be printed again.
  bool settled() {
    return eventually([&] {
      return hub.queuedJobs() == 0 && readFile(dir.file("jobs.journal")).value_or("x").empty();
    }, 60s);
  }

  // How often each label went to the "printer".
  std::map<std::string, int> printed() const {
    std::map<std::string, int> n;
    const std::string text = readFile(printedPath).value_or("");
    for (auto line : split(text, '\n'))
      if (!line.empty()) ++n[std::string(line)];
    return n;
  }

  // The distinct results per job; a second copy of the same report (sent
  // again after a kill cut it short) is the same result.
  std::map<std::int64_t, std::vector<SimResult>> resultsByJob() const {
    std::map<std::int64_t, std::vector<SimResult>> by;
    for (const auto& r : hub.results()) {
      auto& list = by[r.id];
      bool same = false;
      for (const auto& o : list) same |= o.status == r.status && o.error == r.error;
      if (!same) list.push_back(r);
    }
    return by;
  }

  std::string log() const { return readFile(dir.file("navo-print.log")).value_or(""); }

  TestDir dir;
  HubSim hub;
  std::string config = dir.file("config.json");
  std::string printedPath = dir.file("printed.txt");
};

// Killed while the third label is on the printer: the two before it are
// printed and reported, the third is the one a person must check, and the
// two after it never started. The next start reports them all, prints none.
TEST_F(JournalCrash, AKillBetweenStartedAndDone) {
  for (std::int64_t id = 1; id <= 5; ++id) hub.queueJob({id, "zpl", label(id), kZebra});
  Running first, second;
  run(first, label(3));
  EXPECT_EQ(first.wait(), 3);
  run(second);
  ASSERT_TRUE(eventually([&] { return resultsByJob().size() == 5; }, 60s)) << log();
  EXPECT_TRUE(settled()) << log();
  second.stop();

  const auto by = resultsByJob();
  const struct {
    std::int64_t id;
    const char* status;
    const char* error;
  } want[] = {{1, "printed", ""},
              {2, "printed", ""},
              {3, "failed", kStoppedWhilePrinting},
              {4, "failed", kStoppedBeforePrinting},
              {5, "failed", kStoppedBeforePrinting}};
  for (const auto& w : want) {
    ASSERT_EQ(by.at(w.id).size(), 1u) << w.id;
    EXPECT_EQ(by.at(w.id)[0].status, w.status) << w.id;
    EXPECT_EQ(by.at(w.id)[0].error, w.error) << w.id;
  }
  EXPECT_EQ(printed(), (std::map<std::string, int>{{label(1), 1}, {label(2), 1}, {label(3), 1}}));
}

// The fault run: 200 jobs in batches of 10, the agent killed at random
// moments 20 times and started again each time.
TEST_F(JournalCrash, TwentyKillsAtRandomMoments) {
  constexpr int kJobs = 200, kKills = 20;
  hub.setBatchLimit(10);
  for (std::int64_t id = 1; id <= kJobs; ++id) hub.queueJob({id, "zpl", label(id), kZebra});
  std::minstd_rand draw(std::random_device{}());
  const unsigned seed = draw();
  draw.seed(seed);
  for (int kill = 0; kill < kKills; ++kill) {
    const std::size_t hellos = hub.hellos().size();
    Running agent;
    run(agent);
    // Killed some time after its hello: before, inside or after a batch.
    ASSERT_EQ(hub.waitForHellos(hellos + 1, 60s).size(), hellos + 1) << log();
    std::this_thread::sleep_for(std::chrono::milliseconds(draw() % 150));
    agent.stop();
  }
  Running last;
  run(last);
  ASSERT_TRUE(eventually([&] { return resultsByJob().size() == kJobs; }, 60s)) << "seed " << seed;
  EXPECT_TRUE(settled());
  last.stop();

  std::map<std::string, int> counts;
  for (const auto& [id, list] : resultsByJob()) {
    EXPECT_EQ(list.size(), 1u) << "job " << id << ", seed " << seed;
    ++counts[list[0].status == "printed" ? "printed" : list[0].error];
  }
  for (const auto& [text, n] : printed()) EXPECT_EQ(n, 1) << text << ", seed " << seed;
  // The figures of this run, for the record.
  std::size_t reports = hub.results().size();
  std::printf("fault run (seed %u): %zu reports for %d jobs;", seed, reports, kJobs);
  for (const auto& [what, n] : counts) std::printf(" %d %s;", n, what.c_str());
  std::printf("\n");
}

}  // namespace
}  // namespace navo
