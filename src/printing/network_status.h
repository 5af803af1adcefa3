// Asking a network label printer for its state (the ZPL host status
// queries, on a connection of their own) and the print that asks before
// and after the label. The label's own connection carries the label's bytes
// and nothing else.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/result.h"
#include "printing/printer_state.h"

namespace navo {

inline constexpr std::chrono::seconds printerStatusLimit{2};

struct NetworkLimits {
  std::chrono::milliseconds connect = std::chrono::seconds(10);
  std::chrono::milliseconds io = std::chrono::seconds(10);
  // For each status query, and for the printer's end of the label's connection.
  std::chrono::milliseconds status = printerStatusLimit;
};

// One status query within `limit`, connecting included. Unknown when the
// printer took the connection but didn't answer in time; an error when it
// couldn't be reached. Two queries in a row without an answer make the
// printer a silent one: one can be a slow moment. With `waitLate`, a query
// without an answer in time stays open for a late one until the next look
// or label (30 s at most): a late answer shows the printer answers.
Result<PrinterState> askNetworkPrinter(const Context& ctx, const std::string& host, std::int64_t port,
                                       std::chrono::milliseconds limit, bool waitLate = false);

// Whether the printer at this address answers status queries: it has
// answered one in this run (perhaps late) and isn't silent since. A
// silent printer is not asked again for a while, nor one whose answer is
// still awaited.
bool networkPrinterAnswers(const std::string& host, std::int64_t port);

// The printer check's look at a network printer: the late answer to its
// last query once that has come, else a new query while it is known to
// answer; unknown for a silent one; nothing when there is nothing new (it
// isn't known to answer yet, or an answer is still awaited).
std::optional<PrinterReading> readNetworkPrinter(const Context& ctx, const std::string& host, std::int64_t port,
                                                 std::chrono::milliseconds limit);

// The label between two status queries. A printer that reports a problem
// before gets no label; one that reports a problem after, or resets the
// label's connection, makes the print fail with that cause. A silent
// printer gets the label as without queries. The state is the last one seen.
Result<PrinterState> printNetworkChecked(const Context& ctx, const std::string& host, std::int64_t port,
                                         std::string_view data, const NetworkLimits& limits);

// The sentence's name for a network printer: "the label printer at host:port".
std::string networkPrinterName(const std::string& host, std::int64_t port);

}  // namespace navo
