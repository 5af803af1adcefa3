// The printing entry points: the backend by kind, and every print under the
// printer's cross-process lock.
#include "printing/print.h"

#include "base/text.h"
#include "printing/printlock.h"

namespace navo {
namespace {

constexpr std::chrono::seconds printerLockWait{20};

}  // namespace

Result<> printJobLocked(const Context& ctx, const std::optional<PrinterRef>& printer,
                        std::string_view data) {
  if (!printer) return printJob(ctx, printer, data);
  return withPrinterLock(ctx, printLockKey(*printer), printerLockWait,
                         [&] { return printJob(ctx, printer, data); });
}

Result<> printJobLocked(const std::optional<PrinterRef>& printer, std::string_view data) {
  return printJobLocked(Context::background(), printer, data);
}

Result<> printJob(const Context& ctx, const std::optional<PrinterRef>& printer, std::string_view data) {
  if (!printer) return fail("no printer chosen — pick one in Navo Hub → Settings → Printers");
  if (printer->Kind == "system") {
    if (printer->Name.empty()) return fail("the job didn't name a printer");
    return printSystem(printer->Name, data);
  }
  if (printer->Kind == "network") return printNetwork(ctx, printer->Host, printer->Port, data);
  return failf("unknown printer kind %q", clipText(printer->Kind));
}

Result<> printJob(const std::optional<PrinterRef>& printer, std::string_view data) {
  return printJob(Context::background(), printer, data);
}

}  // namespace navo
