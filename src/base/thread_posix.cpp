// A detached thread whose start may fail: std::thread, whose throw stops here.
#include "base/thread.h"

#include <system_error>
#include <thread>

namespace navo {

bool startDetachedThread(std::function<void()> fn) {
  try {
    std::thread(std::move(fn)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace navo
