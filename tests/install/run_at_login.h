// What the per-user start-at-sign-in entry runs: the Run value on Windows,
// the autostart entry's Exec line on Linux (unescaped). Empty when absent.
#pragma once

#include <string>

namespace navo {

std::string runAtLoginCommand();

}  // namespace navo
