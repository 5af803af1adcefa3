// A detached thread of the C runtime's own, outside the thread library's
// records (see thread.h for why).
#include "base/thread.h"

#include <process.h>

#include <memory>

#include "base/win.h"

namespace navo {
namespace {

unsigned __stdcall runThread(void* arg) {
  const std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(arg));
  (*fn)();
  return 0;
}

}  // namespace

bool startDetachedThread(std::function<void()> fn) {
  auto owned = std::make_unique<std::function<void()>>(std::move(fn));
  const std::uintptr_t h = _beginthreadex(nullptr, 0, runThread, owned.get(), 0, nullptr);
  if (h == 0) return false;  // the function is freed here; the thread never ran
  owned.release();           // the thread frees it
  CloseHandle(reinterpret_cast<HANDLE>(h));
  return true;
}

}  // namespace navo
