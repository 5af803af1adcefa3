// Reentrant time conversion with the Windows C runtime's secure calls.
#include "base/localtime.h"

namespace navo {

bool localTimeOf(std::time_t t, std::tm& out) { return localtime_s(&out, &t) == 0; }
bool utcTimeOf(std::time_t t, std::tm& out) { return gmtime_s(&out, &t) == 0; }

}  // namespace navo
