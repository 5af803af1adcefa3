// Starting a thread without letting the system's refusal end the process.
#pragma once

#include <functional>

namespace navo {

// Starts `fn` on a detached thread; false when the system would not start
// one (std::thread throws then; the throw stops here).
bool startDetachedThread(std::function<void()> fn);

}  // namespace navo
