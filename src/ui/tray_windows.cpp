// Windows without its tray icon yet: the main thread waits for the quit
// signal (given by the page, another copy, or a console's Ctrl+C).
#include "ui/desktop.h"
#include "ui/tray.h"

namespace navo {

void runUI(Agent&, const std::string&, const OnceSignal& quitSignal, const std::function<void()>& quit) {
  installQuitTriggers(quit);
  quitSignal.wait();
}

}  // namespace navo
