// Reentrant time conversion on POSIX systems.
#include "base/localtime.h"

namespace navo {

bool localTimeOf(std::time_t t, std::tm& out) { return localtime_r(&t, &out) != nullptr; }
bool utcTimeOf(std::time_t t, std::tm& out) { return gmtime_r(&t, &out) != nullptr; }

}  // namespace navo
