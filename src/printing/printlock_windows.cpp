// The printer lock on Windows: the named mutex "Local\NavoPrint-printer-<key>"
// in the per-logon namespace, opened and closed around every print. A mutex
// belongs to the thread that took it, so the wait, the print and the release
// all run on the caller's thread.
#include "base/win.h"
#include "printing/printlock.h"
#include "settings/logging.h"

#include <algorithm>

namespace navo {

Result<> withPrinterLock(const std::string& key, std::chrono::milliseconds wait,
                         const std::function<Result<>()>& action) {
  const std::wstring name = widen("Local\\NavoPrint-printer-" + key);
  // An existing mutex comes back with ERROR_ALREADY_EXISTS and is used the same way.
  UniqueHandle mutex(CreateMutexW(nullptr, FALSE, name.c_str()));
  if (!mutex.valid()) {
    logf("printer lock unavailable (%v); printing without it", systemMessage(GetLastError()));
    return action();
  }
  const auto ms = std::clamp<long long>(wait.count(), 0, INFINITE - 1);
  switch (WaitForSingleObject(mutex.get(), static_cast<DWORD>(ms))) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:  // the last holder ended without releasing: ours now
      break;
    case WAIT_TIMEOUT:
      return fail("the printer is busy with another label; try again");
    default:
      return failf("waiting for the printer: %s", systemMessage(GetLastError()));
  }
  Result<> result = action();
  ReleaseMutex(mutex.get());
  return result;
}

}  // namespace navo
