// Printing one finished label: raw bytes to a Windows printer through the
// spooler, or to a network label printer over TCP, under the cross-process
// printer lock. The bytes pass through untouched.
//
// Every error text is a lower-case phrase meant for people; callers show it
// or report it as it is.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "printing/printer_state.h"
#include "settings/printer_ref.h"

namespace navo {

// How a print treats its printer.
struct PrintOptions {
  // Ask the printer for its state before and after the label (the
  // "printer_status" setting): a printer that reports a problem gets no
  // label, and one that reports it after the label fails the print.
  bool askPrinter = true;
};

// The one entry point: no reference gives the "no printer chosen" error
// without locking; otherwise printJob runs inside the printer's lock,
// waiting at most 20 seconds for it. When ctx ends, a print still waiting
// for its printer (its lock, a network printer's name lookup) gives up at once; one
// that is sending goes on. Without ctx: a print nobody stops.
//
// A printed label gives the printer's state as last seen (unknown when it
// wasn't asked or didn't answer); a failure for the printer's state names
// it in its error (printerStateOf).
Result<PrinterState> printJobLocked(const Context& ctx, const std::optional<PrinterRef>& printer,
                                    std::string_view data, const PrintOptions& options = {});
Result<PrinterState> printJobLocked(const std::optional<PrinterRef>& printer, std::string_view data,
                                    const PrintOptions& options = {});

// Picks the backend by kind, without locking.
Result<PrinterState> printJob(const Context& ctx, const std::optional<PrinterRef>& printer,
                              std::string_view data, const PrintOptions& options = {});
Result<PrinterState> printJob(const std::optional<PrinterRef>& printer, std::string_view data,
                              const PrintOptions& options = {});

// A Windows printer by name (the spooler); on Linux a CUPS destination.
// Asking, it refuses a printer that is offline or in error and follows the
// job until it printed or failed, for a bounded time; when ctx ends the
// follow stops and the job counts as printed.
Result<PrinterState> printSystem(const Context& ctx, const std::string& name, std::string_view data,
                                 const PrintOptions& options = {});
Result<PrinterState> printSystem(const std::string& name, std::string_view data,
                                 const PrintOptions& options = {});

// A raw TCP label printer; port 0 or below means 9100. The name lookup
// counts against the 10-second connect limit. Nothing is read back.
Result<> printNetwork(const Context& ctx, const std::string& host, std::int64_t port,
                      std::string_view data);

// The printer's state without printing: the spooler's or CUPS' printer
// state, or what readNetworkPrinter learns of a network printer (asked only
// while it is known to answer); nothing when there is nothing new.
std::optional<PrinterReading> queryPrinterState(const Context& ctx, const PrinterRef& printer);

// This PC's printers sorted by name (byte order), the default one marked.
Result<std::vector<LocalPrinter>> listPrinters();

}  // namespace navo
