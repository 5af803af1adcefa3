// The tray's state choice and refresh loop, the same on every system.
#include "ui/tray.h"

#include <cctype>
#include <optional>

#include "ui/icon.h"

namespace navo {

TrayLook trayLookFor(const Status& s) {
  if (s.Paired && s.Connected && s.Printer && s.LabelPrinterState && s.LabelPrinterState->state.problem()) {
    std::string word = s.LabelPrinterState->state.word();
    for (char& ch : word) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return {"attention", "Navo Print \xE2\x80\x94 the label printer needs attention: " + word};
  }
  if (s.Paired && s.Connected) {
    std::string tip = "Navo Print \xE2\x80\x94 connected to " + s.ShopName;
    if (!s.Printer) tip += " (no printer chosen)";
    return {"ok", tip};
  }
  if (s.Paired) return {"bad", "Navo Print \xE2\x80\x94 can't reach Navo Hub"};
  return {"off", "Navo Print"};
}

std::map<std::string, std::string> makeTrayIcons(int size) {
  auto icon = [size](IconColor dot) { return makeIconFile({{size, makeIconImage(size, dot)}}); };
  return {{"ok", icon({0x1e, 0xbe, 0x6e, 255})},
          {"bad", icon({0xd9, 0x3a, 0x2b, 255})},
          {"off", icon({0x9a, 0xa5, 0xb1, 255})},
          {"attention", icon({0xf0, 0xa0, 0x20, 255})}};
}

void TrayInbox::post(TrayEvent e) {
  {
    std::lock_guard lock(mu_);
    events_.push_back(e);
  }
  cv_.notify_all();
}

TrayEvent TrayInbox::next(std::chrono::steady_clock::time_point until) {
  std::unique_lock lock(mu_);
  if (!cv_.wait_until(lock, until, [&] { return !events_.empty(); })) return TrayEvent::tick;
  const TrayEvent e = events_.front();
  events_.pop_front();
  return e;
}

void runTrayRefresh(const TrayRefresh& r, TrayView& view, TrayInbox& inbox) {
  std::optional<TrayLook> last;
  auto nextTick = std::chrono::steady_clock::now() + r.tick;
  for (bool quitting = false; !quitting;) {
    const TrayLook look = trayLookFor(r.status());
    if (look != last) {
      view.show(look.key, look.tooltip);
      last = look;
    }
    switch (inbox.next(nextTick)) {
      case TrayEvent::tick:
        nextTick += r.tick;
        // A late wake-up (a suspended PC) starts a fresh beat instead of catching up.
        if (nextTick < std::chrono::steady_clock::now()) nextTick = std::chrono::steady_clock::now() + r.tick;
        break;
      case TrayEvent::openClicked:
        r.openPage();
        break;
      case TrayEvent::quitClicked:
        // The signal this fires comes back as quitSignal at the next wait.
        r.quit();
        break;
      case TrayEvent::quitSignal:
        quitting = true;
        break;
    }
  }
  view.close();
}

}  // namespace navo
