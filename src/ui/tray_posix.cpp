// Linux has no tray: the main thread waits for the quit signal, which the
// quit signals of the system also give.
#include "ui/desktop.h"
#include "ui/tray.h"

namespace navo {

void prepareUI() {}

void runUI(Agent&, const std::string&, const OnceSignal& quitSignal, const std::function<void()>& quit,
           const std::function<void()>& stop) {
  installQuitTriggers(quit, stop);
  quitSignal.wait();
}

}  // namespace navo
