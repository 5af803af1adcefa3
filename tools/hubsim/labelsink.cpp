// navo-labelsink: a stand-in network label printer for demos. It listens on
// 127.0.0.1 (port 9100 unless given), prints every label it receives and
// answers the ZPL host status queries (~HQES, ~HS) with the state it is in.
// The state is set on the command line and changed by typing a line while
// it runs: paper-out, head-open, paused, ribbon-out, silent (never answers),
// reset-after N (resets a label's connection after N bytes), ready (none).
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "base/thread.h"
#include "tests/support/tcp_sink.h"

namespace {

// Applies one word (and its number) to the state; false when unknown.
bool apply(const std::string& word, std::istream& rest, navo::TcpSink::Printer& p) {
  if (word == "ready") p = navo::TcpSink::Printer{};
  else if (word == "paper-out") p.paperOut = true;
  else if (word == "head-open") p.headOpen = true;
  else if (word == "paused") p.paused = true;
  else if (word == "ribbon-out") p.ribbonOut = true;
  else if (word == "silent") p.silent = true;
  else if (word == "reset-after") {
    long long n = 0;
    if (!(rest >> n) || n < 0) return false;
    p.resetAfter = static_cast<std::size_t>(n);
  } else return false;
  return true;
}

std::string describe(const navo::TcpSink::Printer& p) {
  std::string s;
  if (p.paperOut) s += " paper-out";
  if (p.headOpen) s += " head-open";
  if (p.paused) s += " paused";
  if (p.ribbonOut) s += " ribbon-out";
  if (p.silent) s += " silent";
  if (p.resetAfter) s += " reset-after " + std::to_string(p.resetAfter);
  return s.empty() ? "ready" : s.substr(1);
}

}  // namespace

int main(int argc, char** argv) {
  navo::TcpSink::Options opts;
  opts.port = 9100;
  std::stringstream args;
  for (int i = 1; i < argc; ++i) args << argv[i] << ' ';
  std::string word;
  bool first = true;
  while (args >> word) {
    if (first && !word.empty() && std::isdigit(static_cast<unsigned char>(word[0]))) {
      opts.port = std::atoi(word.c_str());
    } else if (!apply(word, args, opts.printer)) {
      std::fprintf(stderr,
                   "usage: navo-labelsink [PORT] [paper-out] [head-open] [paused] [ribbon-out] [silent] "
                   "[reset-after N]\n");
      return 2;
    }
    first = false;
  }
  auto sink = navo::TcpSink::start(opts);
  if (!sink) {
    std::fprintf(stderr, "navo-labelsink: %s\n", sink.error().message().c_str());
    return 1;
  }
  std::printf("navo-labelsink: a label printer on %s (%s)\n", (*sink)->address().c_str(),
              describe(opts.printer).c_str());
  std::fflush(stdout);
  // Typed lines change the state: "paper-out", "ready", "reset-after 1000"...
  (void)navo::startDetachedThread([s = sink->get(), p = opts.printer]() mutable {
    for (std::string line; std::getline(std::cin, line);) {
      std::istringstream in(line);
      std::string w;
      bool ok = true;
      navo::TcpSink::Printer next = p;
      while (ok && in >> w) ok = apply(w, in, next);
      if (!ok) {
        std::printf("unknown state: %s\n", line.c_str());
      } else {
        p = next;
        s->setPrinter(p);
        std::printf("now %s\n", describe(p).c_str());
      }
      std::fflush(stdout);
    }
  });
  for (std::size_t seen = 0;; ++seen) {
    auto labels = (*sink)->waitForPayloads(seen + 1, std::chrono::hours(24));
    if (labels.size() <= seen) continue;
    const std::string& label = labels[seen];
    std::printf("label %zu (%zu bytes): %s\n", seen + 1, label.size(), navo::quote(label).c_str());
    std::fflush(stdout);
  }
}
