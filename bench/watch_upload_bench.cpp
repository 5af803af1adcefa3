// A 16 MiB scan uploaded through the agent's sendFile to navo-hubsim on
// 127.0.0.1 (a process of its own, so that its copy of the pieces is not
// counted here), against curl sending the same 16 pieces and the finishing
// call in one process; best of 5 each. The headline compares with curl's
// transfers alone (the sum of its own time_total, without its process
// start). Also the agent's resident memory during its upload above the idle
// process (VmHWM after a reset through /proc/self/clear_refs), after a
// warm-up upload that loads libcurl. Aims: at least 0.8x curl's transfers,
// and under 16 MiB + 2 MiB above idle.
//   watch_upload_bench      (after: cmake --preset bench && cmake --build --preset bench)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <thread>

#include "agent/agent.h"
#include "base/files.h"
#include "base/process.h"
#include "base/text.h"
#include "settings/logging.h"
#include "tests/support/pipe_process.h"
#include "tests/support/proc_status.h"
#include "tests/support/testdir.h"
#include "watch/filing.h"

using namespace navo;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t kSize = kMaxScanSize;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::string randomBytesOf(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// runWithPipes takes a path; curl is wherever PATH says.
std::string onPath(const std::string& program) {
  for (auto dir : split(getEnv("PATH"), ':')) {
    const std::string candidate = joinPath(dir, program);
    if (pathExists(candidate).value_or(false)) return candidate;
  }
  return program;
}

// The simulator goes with the benchmark, whichever way it ends.
struct Stopper {
  Child& child;
  ~Stopper() {
    (void)child.kill();
    (void)child.wait();
  }
};

}  // namespace

int main() {
  TestDir dir;
  setupLogging(dir.file("bench.log"));
  // The simulator takes a free port itself and says which once it listens.
  const std::string addressFile = dir.file("hubsim.address");
  auto hub = startProcess(NAVO_HUBSIM_EXE,
                          {"--port", "0", "--token", "bench", "--quiet", "--address-file", addressFile});
  if (!hub) {
    std::fprintf(stderr, "navo-hubsim: %s\n", hub.error().message().c_str());
    return 1;
  }
  const Stopper stopHub{*hub};
  std::string base;
  for (int i = 0; i < 1000 && base.empty(); ++i) {
    if (auto a = readFile(addressFile)) base = std::string(trimSpace(*a));
    else std::this_thread::sleep_for(10ms);
  }
  if (base.empty()) {
    std::fprintf(stderr, "navo-hubsim did not start listening within 10 s\n");
    return 1;
  }
  const std::string curlPath = onPath("curl");
  auto http = newHttpClient();

  configStore store(dir.file("config.json"));
  AgentDeps deps;
  deps.listPrinters = [] { return Result<std::vector<LocalPrinter>>(std::vector<LocalPrinter>{}); };
  deps.http = http;
  Agent agent(store, std::move(deps));
  const client c(base, "bench", http);
  const std::string folder = dir.file("Invoices");
  (void)makeDirs(folder);
  auto upload = [&](const std::string& name, const std::string& bytes) {
    (void)writeFile(joinPath(folder, name), bytes);
    return agent.sendFile(Context::background(), c, folder, name, joinPath(folder, name));
  };
  if (auto warm = upload("warm.pdf", "%PDF-1.7 warm-up"); !warm) {
    std::fprintf(stderr, "warm-up: %s\n", warm.error().message().c_str());
    return 1;
  }

  // The same 16 pieces and finishing call, sent by curl from files.
  const std::string bytes = randomBytesOf(kSize, 1);
  // Each transfer also prints its own time, summed as curl's time without
  // its process start.
  std::vector<std::string> curlArgs;
  for (int i = 0; i < pieceCount(kSize); ++i) {
    const std::string piece = dir.file(format("piece%d", i));
    (void)writeFile(piece, std::string_view(bytes).substr(i * kPieceSize, kPieceSize));
    if (i > 0) curlArgs.push_back("--next");
    // No "Expect: 100-continue" pause before a body, as the agent sends none.
    for (const char* a : {"-sS", "-f", "-o", "/dev/null", "-w", "%{time_total}\n", "-X", "PUT", "-H",
                          "Authorization: Agent bench", "-H", "Content-Type: application/octet-stream", "-H",
                          "Expect:"})
      curlArgs.push_back(a);
    curlArgs.push_back("--data-binary");
    curlArgs.push_back("@" + piece);
    curlArgs.push_back(format("%s/api/print-agent/files/curl{ID}?index=%d", base, i));
  }
  for (const char* a : {"--next", "-sS", "-f", "-o", "/dev/null", "-w", "%{time_total}\n", "-H",
                        "Authorization: Agent bench", "-H", "Content-Type: application/json", "--data"})
    curlArgs.push_back(a);
  curlArgs.push_back(R"({"upload_id":"curl{ID}","chunks":16,"name":"scan.pdf"})");
  curlArgs.push_back(base + "/api/print-agent/files");

  double bestAgent = 1e9, bestCurl = 1e9, bestCurlOwn = 1e9;
  long idle = 0, peak = 0;
  for (int round = 0; round < 5; ++round) {
    // A fresh file each round, so that Navo Hub takes each as new.
    std::string scan = bytes;
    scan[0] = static_cast<char>(round);
    (void)writeFile(joinPath(folder, "scan.pdf"), scan);
    std::ofstream("/proc/self/clear_refs") << "5";  // restart the high-water mark
    const long idleNow = statusKiB("VmRSS:");
    const auto t0 = Clock::now();
    auto sent = agent.sendFile(Context::background(), c, folder, "scan.pdf", joinPath(folder, "scan.pdf"));
    const double secs = since(t0);
    const long peakNow = statusKiB("VmHWM:");
    if (!sent) {
      std::fprintf(stderr, "sendFile: %s\n", sent.error().message().c_str());
      return 1;
    }
    if (secs < bestAgent) bestAgent = secs;
    if (peakNow - idleNow > peak - idle) {
      peak = peakNow;
      idle = idleNow;
    }

    std::vector<std::string> args = curlArgs;
    for (auto& a : args)
      if (auto at = a.find("{ID}"); at != std::string::npos) a.replace(at, 4, std::to_string(round));
    const auto t1 = Clock::now();
    auto curl = runWithPipes(curlPath, args, "");
    const double curlSecs = since(t1);
    // curl's own message (-sS) is on standard error already.
    if (!curl) {
      std::fprintf(stderr, "curl did not run: %s\n", curl.error().message().c_str());
      return 1;
    }
    if (curl->exitCode != 0) {
      std::fprintf(stderr, "curl failed with exit code %d; its timings: %s\n", curl->exitCode, curl->output.c_str());
      return 1;
    }
    double own = 0;
    for (auto line : split(curl->output, '\n'))
      if (!line.empty()) own += std::stod(std::string(line));
    bestCurl = std::min(bestCurl, curlSecs);
    bestCurlOwn = std::min(bestCurlOwn, own);
  }

  const double mib = static_cast<double>(kSize) / (1 << 20);
  std::printf("16 MiB scan, 16 pieces and the finishing call, best of 5:\n");
  std::printf("  throughput sendFile/curl's transfers: %.2fx (aim: at least 0.80x)\n", bestCurlOwn / bestAgent);
  std::printf("  memory: +%ld KiB above idle during the upload (aim: under %zu KiB; idle %ld KiB, peak %ld KiB)\n",
              peak - idle, kSize / 1024 + 2048, idle, peak);
  std::printf("  sendFile: %.1f ms, %.0f MiB/s (reading the file and filing it included)\n", bestAgent * 1e3,
              mib / bestAgent);
  std::printf("  curl's transfers: %.1f ms, %.0f MiB/s; with its process start %.1f ms (%.2fx)\n",
              bestCurlOwn * 1e3, mib / bestCurlOwn, bestCurl * 1e3, bestCurl / bestAgent);
  return 0;
}
