// The program's entry: picks the run mode from the command line, brings the
// agent up in its fixed order and takes it down when the user quits.
#pragma once

#include <string>
#include <vector>

namespace navo {

// True when a browser started us as its native-messaging host: some argument
// begins with "chrome-extension://" or is exactly "--native-host". Decided
// before any option parsing.
bool isNativeHostStart(const std::vector<std::string>& args);

// Runs the whole program on the arguments after the program name and
// returns the exit code.
int runEntry(const std::vector<std::string>& args);

}  // namespace navo
