// Waiting in tests for something another thread or process brings about.
#pragma once

#include <chrono>
#include <thread>

namespace navo {

// Polls `cond` every `every` until it holds or `limit` passes, and asks once
// more at the end; the bound only keeps a broken build from hanging.
template <typename F>
bool eventually(F cond, std::chrono::steady_clock::duration limit = std::chrono::seconds(20),
                std::chrono::steady_clock::duration every = std::chrono::milliseconds(5)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(every);
  }
  return cond();
}

}  // namespace navo
