// Throughput of the cloud printing path: 1,000 queued jobs through a running
// agent to a TCP sink standing in for a network label printer, against the
// floor of the same HTTP exchanges and TCP writes made back to back by a
// minimal client; with the printer's status queries off and on (the floor
// then makes the same queries), and the agent with and without its job
// journal.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "agent/agent.h"
#include "base/files.h"
#include "base/version.h"
#include "net/http.h"
#include "printing/print.h"
#include "settings/logging.h"
#include "tests/support/tcp_sink.h"
#include "tests/support/testdir.h"
#include "tools/hubsim/hubsim.h"

using namespace navo;
using namespace std::chrono_literals;

namespace {

constexpr int kJobs = 1000;
const std::string kLabel =
    "^XA^CI28^PW305^LL406^FO24,40^A0N,40,40^FDNavo Sticker^FS^FO24,100^A0N,28,28"
    "^FDJob label^FS^XZ";

struct Rig {
  HubSim hub;
  std::unique_ptr<TcpSink> sink;
  PrinterRef printer;
  Rig() {
    (void)hub.start();
    hub.acceptToken("bench");
    sink = std::move(*TcpSink::start());
    printer = PrinterRef{"network", "", "127.0.0.1", sink->port()};
  }
  // The whole batch at once, so that the agent's held poll, like the
  // floor's one poll, takes all of it.
  std::vector<SimJob> batch() const {
    std::vector<SimJob> jobs;
    for (int i = 1; i <= kJobs; ++i) jobs.push_back({i, "zpl", kLabel, printer});
    return jobs;
  }
};

struct AgentFigures {
  double secs = 0;
  std::int64_t peakJournal = 0, journalAfter = -1;
};

// With `journal` the agent keeps its job journal beside the settings, as it
// always does; without, its results live in memory only.
AgentFigures agentRun(const TestDir& dir, bool ask, bool journal) {
  AgentFigures out;
  Rig rig;
  setupLogging(dir.file("bench.log"));
  configStore store(dir.file("config.json"));
  (void)store.Update([&](Config& c) {
    c.BaseURL = rig.hub.baseURL();
    c.Token = "bench";
    c.PrinterStatus = ask;
  });
  AgentDeps deps;
  deps.listPrinters = [] { return Result<std::vector<LocalPrinter>>(std::vector<LocalPrinter>{}); };
  deps.keepJournal = journal;
  const std::string journalPath = dir.file("jobs.journal");
  (void)removeFile(journalPath);
  Agent agent(store, std::move(deps));
  agent.setWatchOverride(dir.file("Invoices"));
  auto [ctx, cancel] = Context::withCancel(Context::background());
  std::thread run([&, ctx = ctx] { agent.Run(ctx); });
  (void)rig.hub.waitForHellos(1, 20s);
  std::this_thread::sleep_for(200ms);  // the long poll is now held
  auto jobs = rig.batch();
  const auto start = Clock::now();
  // The journal's largest size while the jobs run, sampled.
  std::atomic<bool> sampling{journal};
  std::thread sampler([&] {
    while (sampling) {
      std::error_code ec;
      const auto size = std::filesystem::file_size(toPath(journalPath), ec);
      if (!ec) out.peakJournal = std::max<std::int64_t>(out.peakJournal, static_cast<std::int64_t>(size));
      std::this_thread::sleep_for(5ms);
    }
  });
  rig.hub.queueJobs(std::move(jobs));
  (void)rig.hub.waitForResults(kJobs, 120s);
  out.secs = std::chrono::duration<double>(Clock::now() - start).count();
  sampling = false;
  sampler.join();
  if (rig.sink->waitForPayloads(kJobs, 10000ms).size() != kJobs) std::fprintf(stderr, "sink missed labels\n");
  cancel();
  rig.hub.stop();
  run.join();
  if (journal) out.journalAfter = static_cast<std::int64_t>(readFile(journalPath).value_or("").size());
  return out;
}

// What every request of a correct client carries: the protocol's headers,
// the 45 s limit and the cap on what is read of a reply.
HttpRequest hubRequest(const std::string& url, std::size_t maxBody) {
  HttpRequest req;
  req.url = url;
  req.headers = {{"User-Agent", std::string("NavoPrint/") + kVersion}, {"Authorization", "Agent bench"}};
  req.timeout = 45s;
  req.maxBody = maxBody;
  return req;
}

double floorRun(bool ask) {
  Rig rig;
  rig.hub.queueJobs(rig.batch());
  auto http = newHttpClient();
  const auto ctx = Context::background();
  const std::string base = rig.hub.baseURL();
  const auto start = Clock::now();
  HttpRequest poll = hubRequest(base + "/api/print-agent/jobs?wait=25", 64 << 20);
  auto reply = http->send(ctx, poll);
  auto jobs = parseJSON(reply ? reply->body : "{}").value_or(json::object());
  for (auto& job : jobs["jobs"]) {
    // Like any correct client: each job on the printer it names, in the
    // format it names, and its result as it was.
    const json& p = job["printer"];
    PrinterRef printer{"network", "", p.is_object() ? p.value("host", "") : "", p.is_object() ? p.value("port", 0) : 0};
    const std::string& data = job["data"].get_ref<const std::string&>();
    Result<> printed = fail("unsupported job format");
    if (job.value("format", "") == "zpl") {
      if (!ask) printed = printNetwork(ctx, printer.Host, printer.Port, data);
      else if (auto r = printJob(ctx, printer, data); r) printed = {};
      else printed = fail(r.error());
    }
    HttpRequest res = hubRequest(base + "/api/print-agent/jobs/" + std::to_string(job["id"].get<long long>()), 4 << 20);
    res.method = "POST";
    res.headers.emplace_back("Content-Type", "application/json");
    res.body = printed ? R"({"status":"printed"})"
                       : dumpJSON(ordered_json{{"status", "failed"}, {"error", printed.error().message()}});
    res.repeatable = true;  // as the agent's reports are
    (void)http->send(ctx, res);
  }
  const double secs = std::chrono::duration<double>(Clock::now() - start).count();
  if (rig.hub.results().size() != kJobs) std::fprintf(stderr, "floor missed results\n");
  return secs;
}

// One side alone, for a profiler: agent_jobs_bench agent|bare|floor off|on [rounds]
int profileOne(const std::string& side, bool ask, int rounds) {
  TestDir dir;
  double best = 1e9;
  for (int round = 0; round < rounds; ++round) {
    const double secs = side == "floor" ? floorRun(ask) : agentRun(dir, ask, side == "agent").secs;
    best = std::min(best, secs);
  }
  std::printf("%s, status queries %s: %.1f us per job\n", side.c_str(), ask ? "on" : "off", best * 1e6 / kJobs);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3) return profileOne(argv[1], std::string(argv[2]) == "on", argc >= 4 ? std::atoi(argv[3]) : 1);
  TestDir dir;
  for (const bool ask : {false, true}) {
    double best = 1e9, bestBare = 1e9, bestFloor = 1e9;
    std::int64_t peak = 0, after = 0;
    for (int round = 0; round < 5; ++round) {
      const AgentFigures j = agentRun(dir, ask, true);
      best = std::min(best, j.secs);
      peak = std::max(peak, j.peakJournal);
      after = std::max(after, j.journalAfter);
      bestBare = std::min(bestBare, agentRun(dir, ask, false).secs);
      bestFloor = std::min(bestFloor, floorRun(ask));
    }
    std::printf("status queries %s\n", ask ? "on" : "off");
    std::printf("agent: %d jobs in %.3f s: %.0f jobs/s, %.1f us per job\n", kJobs, best, kJobs / best,
                best * 1e6 / kJobs);
    std::printf("agent without its journal: %d jobs in %.3f s: %.1f us per job\n", kJobs, bestBare,
                bestBare * 1e6 / kJobs);
    std::printf("floor: %d jobs in %.3f s: %.0f jobs/s, %.1f us per job\n", kJobs, bestFloor,
                kJobs / bestFloor, bestFloor * 1e6 / kJobs);
    std::printf("ratio agent/floor: %.2fx (per-job overhead %.1f us)\n", best / bestFloor,
                (best - bestFloor) * 1e6 / kJobs);
    std::printf("ratio agent without journal/floor: %.2fx; the journal's cost: %.1f%%\n",
                bestBare / bestFloor, (best / bestBare - 1) * 100);
    std::printf("journal: at most %lld bytes while the batch ran, %lld bytes after it\n",
                static_cast<long long>(peak), static_cast<long long>(after));
  }
  return 0;
}
