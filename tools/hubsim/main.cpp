// navo-hubsim: the Navo Hub simulator as a command, for demos and benchmarks.
// It serves on 127.0.0.1, prints one line per request, queues labels from
// files named on the command line or typed as "label <path>", and can write
// each uploaded scan into a folder.
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/text.h"
#include "hubsim.h"

namespace {

using namespace navo;

std::mutex outMu;

void say(const std::string& line) {
  std::lock_guard lock(outMu);
  std::cout << formatLogStamp(std::chrono::system_clock::now()) << " " << line << std::endl;
}

const char* kUsage =
    "usage: navo-hubsim [--port N] [--code CODE]... [--token TOKEN]... [--shop NAME]\n"
    "                   [--printer-host HOST [--printer-port PORT] | --printer-name NAME]\n"
    "                   [--queue-label FILE]... [--files-dir DIR] [--address-file FILE] [--quiet]\n"
    "                   [--faults LIST [--fault-share P] [--fault-seed N]]\n"
    "Serves the print-agent API of Navo Hub on 127.0.0.1 (port 8089 unless told; 0: a free one).\n"
    "With --address-file, the address it serves on is written there once it listens.\n"
    "With --faults, each request gets one of the listed faults (comma-separated:\n"
    "drop, drop-reply, delay, hang, 500, 503, 429, 401, malformed, truncated, huge)\n"
    "with the chance P (0 to 1, 0.25 unless told), drawn from the seed N (1).\n"
    "With --files-dir, each uploaded file is written there as \"<id> <name>\".\n"
    "With --quiet, only failures are printed.\n"
    "Lines on standard input: \"label <path>\" queues a label, \"revoke\" refuses\n"
    "every token from then on, \"quit\" stops.\n";

bool queueLabel(HubSim& sim, const std::string& path) {
  auto data = readFile(path);
  if (!data) {
    say("can't queue " + path + ": " + data.error().message());
    return false;
  }
  SimJob job;
  job.data = std::move(*data);
  const auto id = sim.queueJob(std::move(job));
  say(format("queued job %d from %s", id, path));
  return true;
}

// The agent names its files: keep the last part only, without characters
// that a folder can't hold, so a name never reaches outside the folder.
std::string safeName(const std::string& name) {
  std::string out = name.substr(name.find_last_of("/\\") + 1);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || std::string_view("<>:\"|?*").find(c) != std::string_view::npos)
      c = '_';
  if (out.empty() || out == "." || out == "..") out = "file";
  return out;
}

void keepFile(const std::string& dir, const SimFile& f) {
  const std::string path = joinPath(dir, format("%d %s", f.id, safeName(f.name)));
  if (auto w = writeFile(path, f.data); !w) {
    say("can't keep " + f.name + ": " + w.error().message());
    return;
  }
  say(format("received %s (%d bytes%s) -> %s", f.name, f.data.size(), f.duplicate ? ", a duplicate" : "",
             path));
}

bool parseShare(const std::string& text, double& out) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !(v >= 0 && v <= 1)) return false;
  out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 8089;
  std::vector<std::string> codes, tokens, labels;
  std::string shop, printerHost, printerName, filesDir, addressFile;
  bool quiet = false;
  std::int64_t printerPort = 0, faultSeed = 1;
  std::vector<SimFault> faults;
  double faultShare = 0.25;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << arg << " needs a value\n" << kUsage;
        std::exit(2);
      }
      return argv[++i];
    };
    std::int64_t n = 0;
    if (arg == "--port" && parseInt64(value(), n) && n >= 0 && n <= 65535) {
      port = static_cast<int>(n);
    } else if (arg == "--code") {
      codes.push_back(value());
    } else if (arg == "--token") {
      tokens.push_back(value());
    } else if (arg == "--shop") {
      shop = value();
    } else if (arg == "--printer-host") {
      printerHost = value();
    } else if (arg == "--printer-port" && parseInt64(value(), n) && n > 0 && n <= 65535) {
      printerPort = n;
    } else if (arg == "--printer-name") {
      printerName = value();
    } else if (arg == "--queue-label") {
      labels.push_back(value());
    } else if (arg == "--files-dir") {
      filesDir = value();
    } else if (arg == "--address-file") {
      addressFile = value();
    } else if (arg == "--quiet") {
      quiet = true;
    } else if (arg == "--faults") {
      auto named = faultsNamed(value());
      if (!named) {
        std::cerr << "navo-hubsim: " << named.error().message() << "\n";
        return 2;
      }
      faults = std::move(*named);
    } else if (arg == "--fault-share" && parseShare(value(), faultShare)) {
    } else if (arg == "--fault-seed" && parseInt64(value(), n) && n >= 0 && n <= UINT32_MAX) {
      faultSeed = n;
    } else {
      std::cerr << (arg == "-h" || arg == "--help" ? "" : "bad option " + arg + "\n") << kUsage;
      return arg == "-h" || arg == "--help" ? 0 : 2;
    }
  }

  HubSim sim;
  if (!quiet) sim.setRequestLog(say);
  if (!filesDir.empty()) {
    if (auto made = makeDirs(filesDir); !made) {
      std::cerr << "navo-hubsim: " << made.error().message() << "\n";
      return 1;
    }
    sim.setFileSink([filesDir](const SimFile& f) { keepFile(filesDir, f); });
  }
  if (!faults.empty())
    sim.injectRandomFaults("/api/print-agent/*", faultShare, faults, static_cast<std::uint32_t>(faultSeed));
  for (const auto& c : codes) sim.addPairingCode(c);
  for (const auto& t : tokens) sim.acceptToken(t);
  if (!shop.empty()) sim.setShopName(shop);
  if (!printerHost.empty()) {
    sim.setPrinter(PrinterRef{"network", "", printerHost, printerPort});
  } else if (!printerName.empty()) {
    sim.setPrinter(PrinterRef{"system", printerName, "", 0});
  }
  auto base = sim.start(port);
  if (!base) {
    std::cerr << "navo-hubsim: " << base.error().message() << "\n";
    return 1;
  }
  // Whole or not at all: a reader that sees the file sees the address.
  if (!addressFile.empty()) {
    if (auto w = writeFileAtomic(addressFile, *base + "\n"); !w) {
      std::cerr << "navo-hubsim: " << w.error().message() << "\n";
      return 1;
    }
  }
  if (!quiet) say("Navo Hub simulator at " + *base + (codes.empty() ? "" : ", pairing code " + codes.front()));
  for (const auto& l : labels) queueLabel(sim, l);

  std::string line;
  while (std::getline(std::cin, line)) {
    const std::string_view cmd = trimSpace(line);
    if (cmd == "quit") {
      sim.stop();
      return 0;
    }
    if (cmd == "revoke") {
      for (const auto& p : sim.pairings()) sim.revokeToken(p.token);
      for (const auto& t : tokens) sim.revokeToken(t);
      say("every token is refused from now on");
    } else if (startsWith(cmd, "label ")) {
      queueLabel(sim, std::string(trimSpace(cmd.substr(6))));
    } else if (!cmd.empty()) {
      say("commands: label <path>, revoke, quit");
    }
  }
  // Standard input ended (a background run): serve until killed.
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
