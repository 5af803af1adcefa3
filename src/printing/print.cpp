// The printing entry points: the backend by kind, and every print under the
// printer's cross-process lock.
#include "printing/print.h"

#include "base/text.h"
#include "printing/network_status.h"
#include "printing/printlock.h"
#include "printing/system_state.h"

namespace navo {
namespace {

constexpr std::chrono::seconds printerLockWait{20};

}  // namespace

Result<PrinterState> printJobLocked(const Context& ctx, const std::optional<PrinterRef>& printer,
                                    std::string_view data, const PrintOptions& options) {
  if (!printer) return printJob(ctx, printer, data, options);
  PrinterState seen;
  TRY(withPrinterLock(ctx, printLockKey(*printer), printerLockWait, [&]() -> Result<> {
    seen = TRY(printJob(ctx, printer, data, options));
    return {};
  }));
  return seen;
}

Result<PrinterState> printJobLocked(const std::optional<PrinterRef>& printer, std::string_view data,
                                    const PrintOptions& options) {
  return printJobLocked(Context::background(), printer, data, options);
}

Result<PrinterState> printJob(const Context& ctx, const std::optional<PrinterRef>& printer,
                              std::string_view data, const PrintOptions& options) {
  if (!printer) return fail("no printer chosen — pick one in Navo Hub → Settings → Printers");
  if (printer->Kind == "system") {
    if (printer->Name.empty()) return fail("the job didn't name a printer");
    return printSystem(ctx, printer->Name, data, options);
  }
  if (printer->Kind == "network") {
    if (options.askPrinter) return printNetworkChecked(ctx, printer->Host, printer->Port, data, NetworkLimits{});
    TRY(printNetwork(ctx, printer->Host, printer->Port, data));
    return PrinterState{};
  }
  return failf("unknown printer kind %q", clipText(printer->Kind));
}

Result<PrinterState> printJob(const std::optional<PrinterRef>& printer, std::string_view data,
                              const PrintOptions& options) {
  return printJob(Context::background(), printer, data, options);
}

Result<PrinterState> printSystem(const std::string& name, std::string_view data, const PrintOptions& options) {
  return printSystem(Context::background(), name, data, options);
}

std::optional<PrinterReading> queryPrinterState(const Context& ctx, const PrinterRef& printer) {
  if (printer.Kind == "system" && !printer.Name.empty()) return PrinterReading{systemPrinterState(printer.Name)};
  if (printer.Kind != "network" || printer.Host.empty()) return PrinterReading{};
  return readNetworkPrinter(ctx, printer.Host, printer.Port, printerStatusLimit);
}

}  // namespace navo
