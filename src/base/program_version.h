// The version that a program file carries in itself: on Windows the
// FileVersion of its version resource, four numbers joined by dots
// ("1.2.1.0"). POSIX program files carry none: there it is always an error.
#pragma once

#include <string>

#include "base/result.h"

namespace navo {

Result<std::string> programFileVersion(const std::string& path);

}  // namespace navo
