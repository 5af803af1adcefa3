// The printer states' words: the page's, the sentences of a refused print and
// the advice for it.
#include "printing/printer_state.h"

#include <array>

namespace navo {
namespace {

struct Words {
  const char* cause;      // the key in the status
  const char* word;       // the page's word
  const char* predicate;  // after the printer's name
  const char* advice;
};

const Words& wordsFor(PrinterCondition c) {
  static const std::array<Words, 8> table{{
      {"", "", "", ""},
      {"", "Ready", "is ready", ""},
      {"out_of_labels", "Out of labels", "is out of labels", "load labels, then print it again from Navo Hub"},
      {"out_of_ribbon", "Out of ribbon", "is out of ribbon",
       "load a new ribbon, then print it again from Navo Hub"},
      {"head_open", "Head open", "has its head open",
       "close the printer's head, then print it again from Navo Hub"},
      {"paused", "Paused", "is paused", "resume the printer (its pause button), then print it again from Navo Hub"},
      {"offline", "Offline", "is offline",
       "switch the printer on and check its cable, then print it again from Navo Hub"},
      {"error", "Needs attention", "reports an error",
       "look at the printer's display or lights, then print it again from Navo Hub"},
  }};
  return table[static_cast<std::size_t>(c)];
}

// One identity per condition, so that the state survives in the error.
const Error& sentinelFor(PrinterCondition c) {
  static const std::array<Error, 8> table{
      Error::sentinel("printer state unknown"),  Error::sentinel("printer ready"),
      Error::sentinel("printer out of labels"),  Error::sentinel("printer out of ribbon"),
      Error::sentinel("printer head open"),      Error::sentinel("printer paused"),
      Error::sentinel("printer offline"),        Error::sentinel("printer error"),
  };
  return table[static_cast<std::size_t>(c)];
}

constexpr std::array problems{PrinterCondition::outOfLabels, PrinterCondition::outOfRibbon,
                              PrinterCondition::headOpen,    PrinterCondition::paused,
                              PrinterCondition::offline,     PrinterCondition::error};

}  // namespace

bool PrinterState::problem() const { return known() && condition != PrinterCondition::ready; }

std::string PrinterState::kind() const {
  switch (condition) {
    case PrinterCondition::unknown: return "unknown";
    case PrinterCondition::ready: return "ready";
    case PrinterCondition::offline: return "offline";
    default: return "attention";
  }
}

std::string PrinterState::cause() const { return wordsFor(condition).cause; }
std::string PrinterState::word() const { return wordsFor(condition).word; }
std::string PrinterState::advice() const { return wordsFor(condition).advice; }

Error withPrinterState(const PrinterState& state, std::string message) {
  return Error::like(sentinelFor(state.condition), std::move(message));
}

Error printerProblem(const std::string& printer, const PrinterState& state) {
  std::string text = printer + " " + wordsFor(state.condition).predicate;
  if (state.condition == PrinterCondition::error && !state.detail.empty()) text += " (" + state.detail + ")";
  return withPrinterState(state, std::move(text));
}

std::optional<PrinterState> printerStateOf(const Error& e) {
  for (PrinterCondition c : problems)
    if (e.is(sentinelFor(c))) return PrinterState{c, {}};
  return std::nullopt;
}

std::string printerAdvice(const Error& e) {
  const auto state = printerStateOf(e);
  return state ? state->advice() : std::string();
}

}  // namespace navo
