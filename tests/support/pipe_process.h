// Runs a program with its standard input and output on pipes: the input is
// fed in full (or until the program stops reading), the output collected
// until the program closes it. For whole-program tests and benchmarks.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace navo {

struct PipeRun {
  int exitCode = -1;
  std::string output;  // everything the program wrote to standard output
};

struct PipeOptions {
  std::string cwd;           // empty: our own folder
  bool closeOutput = false;  // close our end of its output at once, as a reader that went away
  // Called once the input is written, before the program's input is
  // closed: a test holds it open there, as a browser holds its host's.
  std::function<void()> beforeClosingInput;
};

// Standard error is shared with the caller.
Result<PipeRun> runWithPipes(const std::string& program, const std::vector<std::string>& args,
                             std::string_view input, const PipeOptions& options = {});

// A path of the build (as CMake wrote it) as this program must name it: on
// Windows under Wine, a POSIX path is reached through the Z: drive.
std::string buildPath(std::string_view path);

}  // namespace navo
