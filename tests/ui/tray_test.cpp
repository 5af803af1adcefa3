#include "ui/tray.h"

#include <gtest/gtest.h>

#include <thread>

namespace navo {
namespace {

Status status(bool paired, bool connected, std::string shop = "", bool printer = false) {
  Status s;
  s.Paired = paired;
  s.Connected = connected;
  s.ShopName = std::move(shop);
  if (printer) s.Printer = PrinterRef{"system", "Zebra", "", 0};
  return s;
}

Status withState(Status s, PrinterCondition c) {
  s.LabelPrinterState = SeenPrinterState{{c, {}}, {}};
  return s;
}

TEST(TrayLook, StateAndTooltip) {
  const struct {
    Status s;
    TrayLook want;
  } cases[] = {
      {status(false, false), {"off", "Navo Print"}},
      {status(false, true, "Shop"), {"off", "Navo Print"}},
      {status(true, false, "Shop", true), {"bad", "Navo Print \xE2\x80\x94 can't reach Navo Hub"}},
      {status(true, true, "Jo's Garage", true), {"ok", "Navo Print \xE2\x80\x94 connected to Jo's Garage"}},
      {status(true, true, "Jo's Garage"),
       {"ok", "Navo Print \xE2\x80\x94 connected to Jo's Garage (no printer chosen)"}},
      {withState(status(true, true, "Shop", true), PrinterCondition::outOfLabels),
       {"attention", "Navo Print \xE2\x80\x94 the label printer needs attention: out of labels"}},
      {withState(status(true, true, "Shop", true), PrinterCondition::offline),
       {"attention", "Navo Print \xE2\x80\x94 the label printer needs attention: offline"}},
      // Ready is no problem; and a link that is down says so first.
      {withState(status(true, true, "Shop", true), PrinterCondition::ready),
       {"ok", "Navo Print \xE2\x80\x94 connected to Shop"}},
      {withState(status(true, false, "Shop", true), PrinterCondition::headOpen),
       {"bad", "Navo Print \xE2\x80\x94 can't reach Navo Hub"}},
  };
  for (const auto& c : cases) {
    const TrayLook got = trayLookFor(c.s);
    EXPECT_EQ(got.key, c.want.key);
    EXPECT_EQ(got.tooltip, c.want.tooltip);
  }
}

// Records what the refresh task shows, and lets the test wait for it.
class FakeView : public TrayView {
 public:
  void show(const std::string& key, const std::string& tooltip) override {
    std::lock_guard lock(mu_);
    shown_.push_back(key + "|" + tooltip);
    cv_.notify_all();
  }
  void close() override {
    std::lock_guard lock(mu_);
    ++closed_;
    cv_.notify_all();
  }
  std::vector<std::string> waitForShown(std::size_t n) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return shown_.size() >= n; });
    return shown_;
  }
  int closed() {
    std::lock_guard lock(mu_);
    return closed_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> shown_;
  int closed_ = 0;
};

struct Harness {
  std::mutex mu;
  Status current = status(false, false);
  std::atomic<int> polls{0}, opens{0}, quits{0};
  TrayInbox inbox;
  FakeView view;
  TrayRefresh refresh{[this] {
                        ++polls;
                        std::lock_guard lock(mu);
                        return current;
                      },
                      [this] {
                        ++quits;
                        inbox.post(TrayEvent::quitSignal);  // as the quit signal's watcher does
                      },
                      [this] { ++opens; }, std::chrono::milliseconds(5)};
  void set(Status s) {
    std::lock_guard lock(mu);
    current = std::move(s);
  }
};

TEST(TrayRefresh, ShowsOnlyChangesAndEndsOnTheQuitSignal) {
  Harness h;
  std::thread t([&] { runTrayRefresh(h.refresh, h.view, h.inbox); });
  EXPECT_EQ(h.view.waitForShown(1), (std::vector<std::string>{"off|Navo Print"}));
  // Many ticks with the same status show nothing new.
  const int before = h.polls;
  while (h.polls < before + 5) std::this_thread::yield();
  h.set(status(true, true, "Shop", true));
  auto shown = h.view.waitForShown(2);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1], "ok|Navo Print \xE2\x80\x94 connected to Shop");
  h.set(status(true, false));
  EXPECT_EQ(h.view.waitForShown(3).back(), "bad|Navo Print \xE2\x80\x94 can't reach Navo Hub");

  h.inbox.post(TrayEvent::openClicked);
  h.inbox.post(TrayEvent::quitSignal);  // the page's quit, say
  t.join();
  EXPECT_EQ(h.opens, 1);
  EXPECT_EQ(h.quits, 0);
  EXPECT_EQ(h.view.closed(), 1);
  EXPECT_EQ(h.view.waitForShown(3).size(), 3u);
}

TEST(TrayRefresh, QuitClickFiresTheQuitFunction) {
  Harness h;
  h.refresh.tick = std::chrono::hours(1);  // only the clicks wake it
  h.inbox.post(TrayEvent::quitClicked);
  runTrayRefresh(h.refresh, h.view, h.inbox);
  EXPECT_EQ(h.quits, 1);
  EXPECT_EQ(h.view.closed(), 1);
  EXPECT_EQ(h.polls, 2);  // the first refresh, and the one after the click
}

}  // namespace
}  // namespace navo
