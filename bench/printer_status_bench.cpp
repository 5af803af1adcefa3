// The cost of asking a network label printer for its state: the same label
// printed on a stand-in printer that answers ~HQES and ~HS, with the status
// queries (one before and one after each label, and the wait for the
// printer's end of the label's connection) and without them, in one run.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "printing/print.h"
#include "tests/support/tcp_sink.h"

using namespace navo;

namespace {

constexpr int kLabels = 1000;
const std::string kLabel =
    "^XA^CI28^PW305^LL406^FO24,40^A0N,40,40^FDNavo Sticker^FS^FO24,100^A0N,28,28"
    "^FDJob label^FS^XZ";

// Seconds for kLabels prints; -1 when one failed.
double run(const PrinterRef& printer, bool ask) {
  const PrintOptions options{.askPrinter = ask};
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kLabels; ++i)
    if (!printJobLocked(printer, kLabel, options)) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  auto sink = TcpSink::start();
  if (!sink) {
    std::fprintf(stderr, "%s\n", sink.error().message().c_str());
    return 1;
  }
  const PrinterRef printer{"network", "", "127.0.0.1", (*sink)->port()};
  double off = 1e9, on = 1e9;
  // Alternating rounds, best of three each, so that both see the same machine.
  for (int round = 0; round < 3; ++round) {
    const double o = run(printer, false), q = run(printer, true);
    if (o < 0 || q < 0) {
      std::fprintf(stderr, "a print failed\n");
      return 1;
    }
    off = std::min(off, o);
    on = std::min(on, q);
  }
  std::printf("queries off: %d labels in %.3f s, %.1f us per label\n", kLabels, off, off * 1e6 / kLabels);
  std::printf("queries on:  %d labels in %.3f s, %.1f us per label\n", kLabels, on, on * 1e6 / kLabels);
  std::printf("ratio on/off: %.2fx (the queries cost %.3f ms a label)\n", on / off, (on - off) * 1e3 / kLabels);
  return 0;
}
