// Shared by the whole-program tests of the one-shot modes.
#pragma once

#include <string>
#include <vector>

#include "base/text.h"
#include "tests/support/pipe_process.h"

namespace navo {

// Runs the program file with the arguments and collects its output.
PipeRun runProgram(const std::string& exe, const std::vector<std::string>& args);

}  // namespace navo
