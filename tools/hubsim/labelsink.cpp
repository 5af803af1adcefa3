// navo-labelsink: a stand-in network label printer for demos. It listens on
// 127.0.0.1 (port 9100 unless given) and prints every label it receives.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "base/text.h"
#include "tests/support/tcp_sink.h"

int main(int argc, char** argv) {
  navo::TcpSink::Options opts;
  opts.port = argc > 1 ? std::atoi(argv[1]) : 9100;
  auto sink = navo::TcpSink::start(opts);
  if (!sink) {
    std::fprintf(stderr, "navo-labelsink: %s\n", sink.error().message().c_str());
    return 1;
  }
  std::printf("navo-labelsink: a label printer on %s\n", (*sink)->address().c_str());
  std::fflush(stdout);
  for (std::size_t seen = 0;; ++seen) {
    auto labels = (*sink)->waitForPayloads(seen + 1, std::chrono::hours(24));
    if (labels.size() <= seen) continue;
    const std::string& label = labels[seen];
    std::printf("label %zu (%zu bytes): %s\n", seen + 1, label.size(), navo::quote(label).c_str());
    std::fflush(stdout);
  }
}
