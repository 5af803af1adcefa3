// What the agent knows of its printers' states: kept from every print and
// read afresh by the hello loop's printer check.
#include "agent/agent.h"

#include <algorithm>

#include "base/text.h"
#include "printing/print.h"
#include "settings/logging.h"

namespace navo {

ordered_json toJSON(const SeenPrinterState& s) {
  ordered_json o = ordered_json::object();
  o["state"] = s.state.kind();
  if (const std::string cause = s.state.cause(); !cause.empty()) o["cause"] = cause;
  o["text"] = s.state.word();
  if (!s.state.detail.empty()) o["detail"] = s.state.detail;
  if (const std::string advice = s.state.advice(); !advice.empty()) o["advice"] = advice;
  o["seen"] = formatRFC3339(s.at);
  return o;
}

void Agent::noteState(const PrinterRef& printer, const PrinterState& state, TimePoint seen) {
  const std::string key = printer.Describe();
  std::lock_guard lock(mu_);
  auto it = printerStates_.find(key);
  if (it != printerStates_.end() && it->second.at > seen) return;
  if (it != printerStates_.end() && it->second.state != state && state.known())
    logf("printer %s: %s", key, state.problem() ? state.word() : std::string("ready again"));
  printerStates_[key] = {state, seen};
}

void Agent::notePrint(const std::optional<PrinterRef>& printer, const Result<PrinterState>& printed,
                      TimePoint asked) {
  if (!printer) return;
  if (printed) {
    noteState(*printer, *printed, asked);
    return;
  }
  // A failure with another cause (the lock, a reset) says nothing of the state.
  if (auto state = printerStateOf(printed.error())) noteState(*printer, *state, asked);
}

std::optional<SeenPrinterState> Agent::seenState(const std::optional<PrinterRef>& printer) const {
  if (!printer) return std::nullopt;
  auto it = printerStates_.find(printer->Describe());
  if (it == printerStates_.end() || !it->second.state.known()) return std::nullopt;
  return it->second;
}

void Agent::refreshPrinterStates(const Context& ctx) {
  const Config cfg = cfg_.Get();
  if (!cfg.PrinterStatus) return;
  std::vector<PrinterRef> due;
  const TimePoint now = deps_.now();
  {
    std::lock_guard lock(mu_);
    for (const auto& p : {printer_, cfg.StickerPrinter}) {
      if (!p) continue;
      auto it = printerStates_.find(p->Describe());
      if (it != printerStates_.end() && now - it->second.at < deps_.printerStateMaxAge) continue;
      if (std::find(due.begin(), due.end(), *p) == due.end()) due.push_back(*p);
    }
  }
  for (const PrinterRef& p : due) {
    if (ctx.done()) return;
    // Stamped with the time of asking: the clock may move on while the
    // printer answers. Nothing new (no answer in time) is asked again at
    // the next check.
    const TimePoint asked = deps_.now();
    if (auto reading = deps_.printerState(ctx, p)) noteState(p, reading->state, asked);
  }
}

}  // namespace navo
