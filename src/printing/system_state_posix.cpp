// CUPS printers' states: the destination's printer-state and its reasons.
#include <array>
#include <string_view>

#include "base/text.h"
#include "printing/cups_posix.h"
#include "printing/system_state.h"

namespace navo {
namespace {

// Turns what CUPS says about a queue into one printer condition. Reason keywords are matched
// against a table whose order is its ranking, so an entry's position decides which of several
// reasons is reported. systemPrinterState connects, looks up the destination, hands it to
// cupsDestState and frees it again; when one of these steps fails, the result is the default,
// unknown state.
struct Reason {
  std::string_view name;
  PrinterCondition condition;
  const char* detail;
};

// The reasons that keep a label from coming out, most pressing first.
constexpr std::array<Reason, 9> reasons{{
    {"offline", PrinterCondition::offline, ""},
    {"media-empty", PrinterCondition::outOfLabels, ""},
    {"media-needed", PrinterCondition::outOfLabels, ""},
    {"door-open", PrinterCondition::headOpen, ""},
    {"cover-open", PrinterCondition::headOpen, ""},
    {"marker-supply-empty", PrinterCondition::outOfRibbon, ""},
    {"paused", PrinterCondition::paused, ""},
    {"media-jam", PrinterCondition::error, "paper jam"},
    {"input-tray-missing", PrinterCondition::error, "input tray missing"},
}};

}  // namespace

// Needs a non-null dest and a cups() with nothing missing; neither is checked here.
PrinterState cupsDestState(const cups_dest_t* dest) {
  const char* state = cups().getOption("printer-state", dest->num_options, dest->options);
  if (!state) return {};
  const char* listed = cups().getOption("printer-state-reasons", dest->num_options, dest->options);
  std::string_view rest = listed ? listed : "";
  const Reason* worst = nullptr;
  std::string otherError;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    std::string_view r = trimSpace(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (endsWith(r, "-warning")) continue;
    // A "-report" is only worth a refusal when it says the printer is gone.
    if (endsWith(r, "-report")) {
      r.remove_suffix(7);
      if (r != "offline") continue;
    }
    const bool error = endsWith(r, "-error");
    if (error) r.remove_suffix(6);
    bool known = false;
    for (const Reason& k : reasons) {
      if (k.name != r) continue;
      known = true;
      // Both pointers lead into the same array, so the lower address is the more pressing entry:
      // in "media-jam-error,media-empty" index 7 is taken first, then replaced by index 1, which
      // gives outOfLabels.
      if (!worst || &k < worst) worst = &k;
    }
    // An unlisted keyword counts only if it carried "-error"; others, such as "none", are passed
    // over.
    if (!known && error && otherError.empty()) otherError = std::string(r);
  }
  if (worst) return {worst->condition, worst->detail};
  if (!otherError.empty()) return {PrinterCondition::error, clipText(otherError)};
  // A stopped queue keeps its jobs until someone starts it again.
  if (std::string_view(state) == "5") return {PrinterCondition::paused, {}};
  return readyState();
}

PrinterState systemPrinterState(const std::string& name) {
  const CupsCalls& c = cups();
  if (!c.missing.empty()) return {};
  http_t* http = c.connect(c.server(), c.port(), nullptr, AF_UNSPEC, c.encryption(), 1, 5000, nullptr);
  if (!http) return {};
  // "labels/left" asks for instance "left" of queue "labels"; without a slash the whole name is
  // the queue and the instance is passed as null.
  const auto slash = name.find('/');
  const std::string queue = name.substr(0, slash);
  const std::string instance = slash == std::string::npos ? "" : name.substr(slash + 1);
  cups_dest_t* dest = c.getNamedDest(http, queue.c_str(), instance.empty() ? nullptr : instance.c_str());
  PrinterState state;
  if (dest) {
    // Must come before freeDests, which releases the options that the state is read from.
    state = cupsDestState(dest);
    c.freeDests(1, dest);
  }
  c.close(http);
  return state;
}

}  // namespace navo
