// The tray's shared half: which icon and tooltip a status gets, and the
// refresh task that keeps the tray in step with the agent. The platform file
// (tray_windows.cpp) draws the icon and menu and feeds the clicks in; Linux
// has no tray and its runUI only waits for the quit signal.
#pragma once

#include <chrono>
#include <deque>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "agent/agent.h"
#include "base/format.h"
#include "base/signal.h"

namespace navo {

// Loads what the tray's windows need from the system, before any task
// starts: on Windows the common controls, whose first load on another
// thread (the printers' spooler pulls them in) while the tray makes its
// windows stalls both under Wine. Nothing on Linux.
void prepareUI();

// Returns once the quit signal has fired (and the tray, if any, has closed).
// On Linux SIGINT and SIGTERM call `quit`. The page address is what a left
// click and "Open Navo Print" open. `stop` is the orderly stop that follows
// the quit; it runs once (a second call waits for the first to finish). On
// Windows the end of the session and a console's close, sign-out or
// shutdown call it before they return, since the system may end the
// process as soon as they have.
void runUI(Agent& agent, const std::string& pageURL, const OnceSignal& quitSignal,
           const std::function<void()>& quit, const std::function<void()>& stop);

struct TrayLook {
  std::string key;  // "ok", "bad", "off", or "attention" (the label printer reports a problem)
  std::string tooltip;
  bool operator==(const TrayLook&) const = default;
};

TrayLook trayLookFor(const Status& s);

// The four state icons as one-image ICO files of `size` pixels, by key.
std::map<std::string, std::string> makeTrayIcons(int size = 32);

// What the refresh task waits for besides its ticker.
enum class TrayEvent { tick, openClicked, quitClicked, quitSignal };

class TrayInbox {
 public:
  // Safe from any thread; events are taken in the order posted.
  void post(TrayEvent e);
  // The next posted event, or tick once `until` has passed.
  TrayEvent next(std::chrono::steady_clock::time_point until);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<TrayEvent> events_;
};

// What the refresh task drives.
class TrayView {
 public:
  virtual ~TrayView() = default;
  virtual void show(const std::string& key, const std::string& tooltip) = 0;
  // Ends the tray; called once, after the quit signal.
  virtual void close() = 0;
};

struct TrayRefresh {
  std::function<Status()> status;
  std::function<void()> quit;      // the program's quit function
  std::function<void()> openPage;  // opens the page address in the browser
  Duration tick = std::chrono::seconds(2);
};

// Applies the look at once and then at every tick, but only when it
// changed; handles the menu clicks; returns after the quit signal, having
// closed the view.
void runTrayRefresh(const TrayRefresh& r, TrayView& view, TrayInbox& inbox);

}  // namespace navo
