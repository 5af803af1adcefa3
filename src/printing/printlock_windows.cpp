// The printer lock on Windows: the named mutex "Local\NavoPrint-printer-<key>"
// in the per-logon namespace, opened and closed around every print. A mutex
// belongs to the thread that took it, so the wait, the print and the release
// all run on the caller's thread. A stop ends the wait at once.
#include "base/win.h"
#include "printing/printlock.h"
#include "settings/logging.h"

#include <algorithm>

namespace navo {

Result<> withPrinterLock(const Context& ctx, const std::string& key, std::chrono::milliseconds wait,
                         const std::function<Result<>()>& action) {
  const std::wstring name = widen("Local\\NavoPrint-printer-" + key);
  // An existing mutex comes back with ERROR_ALREADY_EXISTS and is used the same way.
  UniqueHandle mutex(CreateMutexW(nullptr, FALSE, name.c_str()));
  if (!mutex.valid()) {
    logf("printer lock unavailable (%v); printing without it", systemMessage(GetLastError()));
    return action();
  }
  // A stop wakes the wait through this event; a deadline shortens it.
  UniqueHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!stop.valid()) return failf("waiting for the printer: %s", systemMessage(GetLastError()));
  const CancelHook hook = ctx.onCancel([h = stop.get()] { SetEvent(h); });
  auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(wait);
  if (const auto end = ctx.deadline())
    limit = std::min(limit, std::chrono::ceil<std::chrono::milliseconds>(*end - Clock::now()));
  const auto ms = std::clamp<long long>(limit.count(), 0, INFINITE - 1);
  const HANDLE handles[] = {mutex.get(), stop.get()};
  switch (WaitForMultipleObjects(2, handles, FALSE, static_cast<DWORD>(ms))) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED_0:  // the last holder ended without releasing: ours now
      break;
    case WAIT_OBJECT_0 + 1:
    case WAIT_TIMEOUT:
      return fail(printerBusy(ctx));
    default:
      return failf("waiting for the printer: %s", systemMessage(GetLastError()));
  }
  Result<> result = action();
  ReleaseMutex(mutex.get());
  return result;
}

}  // namespace navo
