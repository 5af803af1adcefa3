// Windows printers' states through the spooler: the printer's (GetPrinterW
// level 2) and, after a label, its job's (GetJobW level 1), followed until
// it printed or can't.
#include "base/text.h"
#include "printing/spooler_windows.h"
#include "printing/system_state.h"
#include "settings/logging.h"

namespace navo {
namespace {

struct Flag {
  DWORD mask;
  PrinterCondition condition;
  const char* detail;
};

// The printer's status flags that keep a label from coming out, most
// pressing first. Busy, printing, warming up, toner low and power save don't.
constexpr Flag printerFlags[] = {
    {PRINTER_STATUS_OFFLINE, PrinterCondition::offline, ""},
    {PRINTER_STATUS_NOT_AVAILABLE, PrinterCondition::offline, ""},
    {PRINTER_STATUS_SERVER_UNKNOWN, PrinterCondition::offline, ""},
    {PRINTER_STATUS_PAPER_OUT, PrinterCondition::outOfLabels, ""},
    {PRINTER_STATUS_DOOR_OPEN, PrinterCondition::headOpen, ""},
    {PRINTER_STATUS_PAUSED, PrinterCondition::paused, ""},
    {PRINTER_STATUS_PAPER_JAM, PrinterCondition::error, "paper jam"},
    {PRINTER_STATUS_PAPER_PROBLEM, PrinterCondition::error, "paper problem"},
    {PRINTER_STATUS_NO_TONER, PrinterCondition::error, "out of ink or ribbon"},
    {PRINTER_STATUS_OUTPUT_BIN_FULL, PrinterCondition::error, "output bin full"},
    {PRINTER_STATUS_USER_INTERVENTION, PrinterCondition::error, "it needs someone to look at it"},
    {PRINTER_STATUS_ERROR, PrinterCondition::error, ""},
};

// The job's status flags on which it won't print on its own.
constexpr Flag jobFlags[] = {
    {JOB_STATUS_OFFLINE, PrinterCondition::offline, ""},
    {JOB_STATUS_PAPEROUT, PrinterCondition::outOfLabels, ""},
    {JOB_STATUS_BLOCKED_DEVQ, PrinterCondition::error, "the driver refused the job"},
    {JOB_STATUS_USER_INTERVENTION, PrinterCondition::error, "it needs someone to look at it"},
    {JOB_STATUS_ERROR, PrinterCondition::error, ""},
};

// GetPrinterW / GetJobW into a buffer that grows to what they ask for.
template <typename Call>
bool readRecord(SpoolBuffer& buf, Call call) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    DWORD needed = 0;
    if (call(buf.size() ? buf.data() : nullptr, buf.size(), &needed)) return true;
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= buf.size()) return false;
    buf.resize(needed);
  }
  return false;
}

enum class JobRead { pending, printed, gone, failed };

}  // namespace

PrinterState spoolerPrinterState(HANDLE printer) {
  SpoolBuffer buf(0);
  if (!readRecord(buf, [&](BYTE* b, DWORD n, DWORD* needed) {
        return spooler().getPrinter(printer, 2, b, n, needed);
      }))
    return {};
  const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buf.data());
  if (info->Attributes & PRINTER_ATTRIBUTE_WORK_OFFLINE) return {PrinterCondition::offline, {}};
  for (const Flag& f : printerFlags)
    if (info->Status & f.mask) return {f.condition, f.detail};
  return readyState();
}

PrinterState systemPrinterState(const std::string& name) {
  std::wstring wname = widen(name);
  PrinterHandle printer;
  if (!spooler().openPrinter(wname.data(), printer.out(), nullptr)) return {};
  return spoolerPrinterState(printer.get());
}

Result<> followSpoolerJob(const Context& ctx, HANDLE printer, DWORD id, std::chrono::steady_clock::time_point started,
                          const std::string& shown) {
  const auto until = started + std::chrono::milliseconds(spooler().followMillis);
  SpoolBuffer buf(0);
  for (;;) {
    if (!readRecord(buf, [&](BYTE* b, DWORD n, DWORD* needed) { return spooler().getJob(printer, id, 1, b, n, needed); })) {
      // A job the spooler no longer knows has left the queue: printed.
      if (GetLastError() == ERROR_INVALID_PARAMETER) return {};
      logf("%s: couldn't follow job %d: %s", shown, id, systemMessage(GetLastError()));
      return {};
    }
    const auto* job = reinterpret_cast<const JOB_INFO_1W*>(buf.data());
    const DWORD status = job->Status;
    if (status & (JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE)) return {};
    if (status & (JOB_STATUS_DELETED | JOB_STATUS_DELETING))
      return failf("%s: the label was deleted from the Windows print queue", shown);
    for (const Flag& f : jobFlags) {
      if (!(status & f.mask)) continue;
      PrinterState state{f.condition, f.detail};
      if (state.detail.empty() && job->pStatus && *job->pStatus) state.detail = clipText(narrow(job->pStatus));
      // Left in the queue, it would print whenever the printer comes back.
      if (!spooler().setJob(printer, id, 0, nullptr, JOB_CONTROL_DELETE))
        logf("%s: couldn't delete job %d: %s", shown, id, systemMessage(GetLastError()));
      return fail(printerProblem(shown, state));
    }
    if (std::chrono::steady_clock::now() >= until || ctx.wait(std::chrono::milliseconds(spooler().pollMillis))) {
      logf("%s: the label is still in the Windows print queue (job %d)", shown, id);
      return {};
    }
  }
}

}  // namespace navo
