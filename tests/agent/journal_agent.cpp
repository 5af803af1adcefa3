// A stand-in agent for the crash and kill tests: the real Agent, paired by
// the settings file it is given, printing each label as one line of a file
// and, when told, ending itself at once (as a kill would) while a named
// label is on the "printer", after its bytes went out.
//
//   navo_journal_agent CONFIG PRINTED [CRASH_LABEL]
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>

#include "agent/agent.h"
#include "base/files.h"
#include "settings/logging.h"

using namespace navo;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: navo_journal_agent CONFIG PRINTED [CRASH_LABEL]\n", stderr);
    return 2;
  }
  const std::string config = argv[1];
  const std::string crashAt = argc > 3 ? argv[3] : "";
  setupLogging(joinPath(parentPath(config), "navo-print.log"));
  auto store = loadConfig(config);
  if (!store) return 1;
  auto printed = AppendFile::open(argv[2]);
  if (!printed) return 1;
  std::mutex mu;
  std::minstd_rand draw(std::random_device{}());

  AgentDeps deps;
  deps.machine = "PC-CRASH";
  deps.listPrinters = [] { return Result<std::vector<LocalPrinter>>(std::vector<LocalPrinter>{}); };
  deps.reportPauseUnit = std::chrono::milliseconds(1);
  deps.print = [&](const Context&, const std::optional<PrinterRef>&, std::string_view data) -> Result<PrinterState> {
    std::lock_guard lock(mu);
    // One write per label: a kill never leaves half a line.
    TRY(printed->write(std::string(data) + "\n"));
    if (data == crashAt) std::_Exit(3);
    // A label takes a moment on a printer, which widens the windows a kill
    // can fall into.
    std::this_thread::sleep_for(std::chrono::microseconds(draw() % 3000));
    return {};
  };
  Agent agent(**store, std::move(deps));
  agent.Run(Context::background());
  return 0;
}
