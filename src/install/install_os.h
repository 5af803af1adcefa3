// The moves of the install sequences that each system makes its own way.
#pragma once

#include <string>

#include "base/result.h"

namespace navo {

// A folder itself, not a link (or junction) to one.
bool isRealFolder(const std::string& path);

// Removes the start-at-sign-in entry; an entry that is not there is no
// error, other failures are logged.
void removeRunAtLogin();

// Starts the removal of the whole folder a few seconds from now, by a
// process that outlives this one.
Result<> startDelayedRemoval(const std::string& dir);

}  // namespace navo
