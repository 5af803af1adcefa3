// The printer lock: one print per printer at a time across every process of
// the signed-in user. A holder that dies releases it.
//
// Windows: the named mutex "Local\NavoPrint-printer-<key>". Linux: flock(2)
// on a per-user lock file per key.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "base/context.h"
#include "base/result.h"
#include "settings/printer_ref.h"

namespace navo {

// 16 lower-case hex digits: the first 8 bytes of SHA-256 of Describe().
std::string printLockKey(const PrinterRef& printer);

// Runs `action` while holding the lock for `key`, waiting at most `wait`
// and no longer than `ctx` lasts. Returns the action's result, or the lock's
// own error when it could not be had in time (the action then does not run);
// a wait that the context ended carries the context's error.
Result<> withPrinterLock(const Context& ctx, const std::string& key, std::chrono::milliseconds wait,
                         const std::function<Result<>()>& action);
inline Result<> withPrinterLock(const std::string& key, std::chrono::milliseconds wait,
                                const std::function<Result<>()>& action) {
  return withPrinterLock(Context::background(), key, wait, action);
}

// The errors of a wait that ended without the lock: busy, or stopped by `ctx`.
Error printerBusy(const Context& ctx);

}  // namespace navo
