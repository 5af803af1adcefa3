// The host status replies of ZPL printers, read into a printer state:
// ~HQES (error and warning bitmaps) and ~HS (three framed lines of flags).
// Each reply arrives framed, STX ... ETX; these read one reply's text.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/result.h"
#include "printing/printer_state.h"

namespace navo {

inline constexpr std::string_view kHostQueryErrors = "~HQES";
inline constexpr std::string_view kHostStatus = "~HS";

// How many framed replies (STX ... ETX) `bytes` holds complete.
std::size_t completeFrames(std::string_view bytes);

// The ~HQES reply: ready, or the most pressing error it names. Warnings
// (media nearly out, clean the head) don't stop a label and are not read.
Result<PrinterState> parseHostQueryErrors(std::string_view reply);

// The ~HS reply (its three frames): paper out, paused, head up, ribbon out.
Result<PrinterState> parseHostStatus(std::string_view reply);

}  // namespace navo
