// What a printer says of itself: ready, needing attention (and why),
// offline, or unknown (it wasn't asked, or doesn't answer). Printing returns
// it, the agent keeps it per printer, and the page and the tray show it.
//
// A print refused or failed for such a cause carries the cause in its error
// (printerStateOf), so that the sentence Navo Hub sees and the state the
// page shows never disagree.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "base/error.h"

namespace navo {

enum class PrinterCondition { unknown, ready, outOfLabels, outOfRibbon, headOpen, paused, offline, error };

struct PrinterState {
  PrinterCondition condition = PrinterCondition::unknown;
  // For `error`: the printer's own words for it ("cutter fault"); may be empty.
  std::string detail;

  // Anything that stops a label from coming out.
  bool problem() const;
  bool known() const { return condition != PrinterCondition::unknown; }
  // "ready", "attention", "offline" or "unknown".
  std::string kind() const;
  // The cause as a key: "out_of_labels", "head_open"...; empty unless a problem.
  std::string cause() const;
  // The page's word: "Ready", "Out of labels", "Head open", "Paused", "Offline"...;
  // empty when unknown.
  std::string word() const;
  // What to do about a label that failed for this cause; empty when nothing.
  std::string advice() const;

  bool operator==(const PrinterState&) const = default;
};

// A state as a look at the printer gave it.
struct PrinterReading {
  PrinterState state;
};

inline PrinterState readyState() { return {PrinterCondition::ready, {}}; }

// The failure for a printer with a problem, naming it: `printer` reads
// "the label printer at 192.168.1.50:9100" or "printer \"Zebra\"", and the
// result "the label printer at 192.168.1.50:9100 is out of labels".
Error printerProblem(const std::string& printer, const PrinterState& state);

// A failure with a sentence of its own that names this state.
Error withPrinterState(const PrinterState& state, std::string message);

// The state a failure names, through any wrapping; none when the failure
// has another cause.
std::optional<PrinterState> printerStateOf(const Error& e);

// The advice for a failed print (printerStateOf(e)->advice()), or empty.
std::string printerAdvice(const Error& e);

}  // namespace navo
