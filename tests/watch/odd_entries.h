// Folder entries that are not scans though their names say so (links and
// FIFOs), made the way each system makes them, and a folder's time set by
// hand.
#pragma once

#include <string>

#include "base/result.h"
#include "base/text.h"

namespace navo {

// A symbolic link at `link` that leads to `target`. Fails where this system
// or this account can't make one (Windows without the right to, Wine).
Result<> makeLink(const std::string& target, const std::string& link);
// A FIFO at `path`; fails on Windows, which has none in folders.
Result<> makeFifo(const std::string& path);
// Sets the folder's last-modified time.
Result<> setFolderTime(const std::string& dir, TimePoint t);

}  // namespace navo
