// A second program for the cross-process lock tests: it takes a printer's
// lock and holds it, or prints a label under the lock, and leaves its
// outcome in files the test reads.
//
//   print_lock_helper hold <key> <ready-file> <release-file>
//     takes the lock, writes ready-file, holds it until release-file exists
//   print_lock_helper print <result-file> <wait-ms | default> <host> <port> <label>
//     writes <result-file>.started, then prints on the network printer with
//     printJobLocked (default) or under a lock wait of wait-ms; writes "ok"
//     or the error text to result-file
//   print_lock_helper probe <socket | inheritable> <handle value>
//     exits 0 when the value means nothing here (was not inherited), 3 when
//     it names a socket, or the parent's inheritable handle, in this process
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/process.h"
#include "base/text.h"
#include "printing/print.h"
#include "printing/printlock.h"
#include "tests/printing/handle_probe.h"

namespace {

using namespace navo;

int hold(const std::vector<std::string>& a) {
  if (a.size() != 4) return 64;
  auto r = withPrinterLock(a[1], std::chrono::seconds(20), [&]() -> Result<> {
    TRY(writeFileAtomic(a[2], "held"));
    // Bounded, so that a test that died cannot leave us holding forever.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!readFile(a[3])) {
      if (std::chrono::steady_clock::now() > until) return fail("never released");
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {};
  });
  return r ? 0 : 1;
}

int print(const std::vector<std::string>& a) {
  if (a.size() != 6) return 64;
  const std::string& resultFile = a[1];
  std::int64_t port = 0;
  if (!parseInt64(a[4], port)) return 64;
  const PrinterRef ref{"network", "", a[3], port};
  if (!writeFileAtomic(resultFile + ".started", "")) return 2;
  Result<> r;
  if (a[2] == "default") {
    if (auto printed = printJobLocked(ref, a[5]); !printed) r = fail(printed.error());
  } else {
    std::int64_t ms = 0;
    if (!parseInt64(a[2], ms)) return 64;
    r = withPrinterLock(printLockKey(ref), std::chrono::milliseconds(ms),
                        [&]() -> Result<> {
                          TRY(printJob(ref, a[5]));
                          return {};
                        });
  }
  if (!writeFileAtomic(resultFile, r ? "ok" : r.error().message())) return 2;
  return r ? 0 : 1;
}

int probe(const std::vector<std::string>& a) {
  std::int64_t h = 0;
  if (a.size() != 3 || !parseInt64(a[2], h)) return 64;
  const bool usable = a[1] == "socket" ? socketUsable(h) : inheritableHandleUsable(h);
  return usable ? 3 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = programArgs(argc, argv);
  if (args.empty()) return 64;
  if (args[0] == "hold") return hold(args);
  if (args[0] == "print") return print(args);
  if (args[0] == "probe") return probe(args);
  return 64;
}
