// A figure from /proc/self/status, in KiB ("VmRSS:", "VmHWM:"), for the
// benchmarks' memory readings on Linux; -1 when it is not there.
#pragma once

#include <fstream>
#include <string>

namespace navo {

inline long statusKiB(const char* field) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  return -1;
}

}  // namespace navo
