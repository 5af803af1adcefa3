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
#include "settings/printer_ref.h"

namespace navo {

// The one entry point: no reference gives the "no printer chosen" error
// without locking; otherwise printJob runs inside the printer's lock,
// waiting at most 20 seconds for it. When ctx ends, a print still waiting
// for its printer (its lock, a network printer's name lookup) gives up at once; one
// that is sending goes on. Without ctx: a print nobody stops.
Result<> printJobLocked(const Context& ctx, const std::optional<PrinterRef>& printer,
                        std::string_view data);
Result<> printJobLocked(const std::optional<PrinterRef>& printer, std::string_view data);

// Picks the backend by kind, without locking.
Result<> printJob(const Context& ctx, const std::optional<PrinterRef>& printer, std::string_view data);
Result<> printJob(const std::optional<PrinterRef>& printer, std::string_view data);

// A Windows printer by name (the spooler); on Linux a CUPS destination.
Result<> printSystem(const std::string& name, std::string_view data);

// A raw TCP label printer; port 0 or below means 9100. The name lookup
// counts against the 10-second connect limit.
Result<> printNetwork(const Context& ctx, const std::string& host, std::int64_t port,
                      std::string_view data);

// This PC's printers sorted by name (byte order), the default one marked.
Result<std::vector<LocalPrinter>> listPrinters();

}  // namespace navo
