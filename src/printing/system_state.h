// The state of a system printer as the platform's print system keeps it:
// the Windows spooler's printer status, or CUPS' printer state and reasons.
#pragma once

#include <string>

#include "printing/printer_state.h"

namespace navo {

// Unknown when the printer can't be found or its state can't be read.
PrinterState systemPrinterState(const std::string& name);

}  // namespace navo
