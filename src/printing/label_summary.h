// A label's text in a few words, for the recent labels of the local page: the
// page never sees a label's bytes, only what the agent read from them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace navo {

// The ^FD (and ^FV) field data of a ZPL label in order, joined by " · ",
// with ^FH escapes decoded, runs of blanks and control characters made one
// space, and cut after `maxChars` characters with "…". Empty when the label
// has no field data.
std::string labelSummary(std::string_view zpl, std::size_t maxChars = 60);

}  // namespace navo
