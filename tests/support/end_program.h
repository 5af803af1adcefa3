// Ends every process of this user that runs the given program file (links
// resolved, letter case ignored on Windows) and waits until they are gone:
// whole-program tests use it for copies that a copy under test started.
#pragma once

#include <string>

namespace navo {

// The number of processes ended.
int endProgramsAt(const std::string& exePath);

}  // namespace navo
