// The system printer's state (placeholder until the platform read lands).
#include "printing/system_state.h"

namespace navo {

PrinterState systemPrinterState(const std::string&) { return {}; }

}  // namespace navo
