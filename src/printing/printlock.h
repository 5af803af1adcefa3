// The printer lock: one print per printer at a time across every process of
// the signed-in user. A holder that dies releases it.
//
// Windows: the named mutex "Local\NavoPrint-printer-<key>". Linux: flock(2)
// on a per-user lock file per key.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "base/result.h"
#include "settings/printer_ref.h"

namespace navo {

// 16 lower-case hex digits: the first 8 bytes of SHA-256 of Describe().
std::string printLockKey(const PrinterRef& printer);

// Runs `action` while holding the lock for `key`, waiting at most `wait`.
// Returns the action's result, or the lock's own error when it could not be
// had in time (the action then does not run).
Result<> withPrinterLock(const std::string& key, std::chrono::milliseconds wait,
                         const std::function<Result<>()>& action);

}  // namespace navo
