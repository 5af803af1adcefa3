// The desktop side of the running agent on the main thread: the tray icon and
// its menu where there is one, or else just the wait for the quit signal.
#pragma once

#include <functional>
#include <string>

#include "agent/agent.h"
#include "base/signal.h"

namespace navo {

// Returns once the quit signal has fired (and the tray, if any, has closed).
// On Linux SIGINT and SIGTERM call `quit`.
void runUI(Agent& agent, const std::string& pageURL, const OnceSignal& quitSignal,
           const std::function<void()>& quit);

}  // namespace navo
