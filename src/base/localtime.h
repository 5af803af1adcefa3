// Broken-down local and UTC time: a thin seam over the C library, whose
// reentrant calls are spelled differently on each OS.
#pragma once

#include <ctime>

namespace navo {

// Both return false when the time cannot be converted.
bool localTimeOf(std::time_t t, std::tm& out);
bool utcTimeOf(std::time_t t, std::tm& out);

}  // namespace navo
