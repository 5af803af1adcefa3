// One extension-host session as a browser makes it: start the built
// navo-print with the extension's origin, one status request, its reply,
// end of input, exit. Against the floor of a program that only echoes one
// frame. The ratio of the two is the host's own cost per connection; the
// in-process request (read, answer, write) shows how much of it is the
// host's own code rather than starting a process.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "base/files.h"
#include "nativehost/frame.h"
#include "nativehost/nativehost.h"
#include "nativehost/requests.h"
#include "settings/config.h"
#include "tests/nativehost/memory_streams.h"
#include "tests/support/pipe_process.h"
#include "tests/support/testdir.h"

using namespace navo;

namespace {

const std::string kRequest = frame(R"({"type":"status","id":1})");

void run(benchmark::State& state, const std::string& program, const std::vector<std::string>& args,
         const std::string& want) {
  for (auto _ : state) {
    auto r = runWithPipes(program, args, kRequest);
    if (!r || r->exitCode != 0 || splitFrames(r->output) != std::vector<std::string>{want}) {
      state.SkipWithError("unexpected round trip");
      break;
    }
  }
}

void BM_HostRoundTrip(benchmark::State& state) {
  TestDir dir;
  // A saved sticker printer, so the status request reads real settings.
  configStore store(dir.file("config.json"));
  (void)store.Set(Config{.StickerPrinter = PrinterRef{"network", "", "127.0.0.1", 9100}});
  const std::string origin = "chrome-extension://" + parseExtensionIDs(NAVO_BENCH_EXTENSION_IDS).at(0) + "/";
  run(state, NAVO_PRINT_EXE, {origin, "--config", dir.file("config.json")},
      R"j({"id":1,"ok":true,"printer":"127.0.0.1:9100 (network)","version":"1.2.0"})j");
}

void BM_EchoRoundTrip(benchmark::State& state) {
  run(state, NAVO_FRAME_ECHO_EXE, {}, kRequest.substr(4));
}

void BM_RequestInProcess(benchmark::State& state) {
  TestDir dir;
  configStore store(dir.file("config.json"));
  (void)store.Set(Config{.StickerPrinter = PrinterRef{"network", "", "127.0.0.1", 9100}});
  const std::string config = dir.file("config.json");
  for (auto _ : state) {
    MemoryInput in(kRequest);
    MemoryOutput out;
    auto body = readFrame(in);
    if (!body || !writeFrame(out, handleNative(*body, config))) {
      state.SkipWithError("unexpected request");
      break;
    }
    benchmark::DoNotOptimize(out.data);
  }
}

}  // namespace

BENCHMARK(BM_RequestInProcess)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EchoRoundTrip)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostRoundTrip)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
