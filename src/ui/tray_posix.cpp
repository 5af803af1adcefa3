// Linux has no tray yet: the main thread waits for the quit signal, which
// SIGINT, SIGTERM and the local page's quit give.
#include "ui/tray.h"

namespace navo {

void runUI(Agent&, const std::string&, const OnceSignal& quitSignal, const std::function<void()>&) {
  quitSignal.wait();
}

}  // namespace navo
