// The built program's tray under Wine on a virtual X display: the icon in
// each of its three states (driven by the hub simulator), saved as
// screenshots of the notification area, and Quit from its menu.
//
// Wine draws the notification area as an X window, "Wine System Tray", with
// the first icon 16 x 16 at (2, 2); xdotool and ImageMagick, programs of the
// host, look at it and click it. Wine starts host programs but cannot wait
// for them, so each one writes its output to a file and then a second file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "base/files.h"
#include "base/process.h"
#include "hubsim/hubsim.h"
#include "tests/support/tcp_sink.h"
#include "tests/support/pipe_process.h"
#include "tests/support/testdir.h"

namespace navo {
namespace {

using namespace std::chrono_literals;

// A folder of the build, by its host path (NAVO_TRAY_OUT) and as we reach it.
const std::string kOut = NAVO_TRAY_OUT;

std::string hostFile(const std::string& name) { return kOut + "/" + name; }
std::string ourFile(const std::string& name) { return buildPath(hostFile(name)); }

bool waitFor(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

// Runs a host shell script (no double quotes in it) and returns its output.
Result<std::string> host(const std::string& script) {
  static int n = 0;
  const std::string id = "cmd" + std::to_string(n++);
  (void)removeFile(ourFile(id + ".done"));
  TRY(startProcess("Z:\\bin\\sh", {"-c", "(" + script + ") >'" + hostFile(id + ".out") + "' 2>&1; echo $? >'" +
                                             hostFile(id + ".done") + "'"}));
  if (!waitFor([&] { return readFile(ourFile(id + ".done")).has_value(); }, 20s))
    return fail("host command did not end: " + script);
  auto out = readFile(ourFile(id + ".out"));
  (void)removeFile(ourFile(id + ".out"));
  (void)removeFile(ourFile(id + ".done"));
  return out;
}

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

// The geometry of an X window, from xdotool's --shell form.
std::optional<Rect> geometry(const std::string& window) {
  auto out = host("xdotool getwindowgeometry --shell " + window);
  if (!out) return std::nullopt;
  Rect r;
  if (std::sscanf(out->c_str(), "WINDOW=%*s X=%d Y=%d WIDTH=%d HEIGHT=%d", &r.x, &r.y, &r.w, &r.h) != 4)
    return std::nullopt;
  return r;
}

std::string firstLine(const std::string& s) { return s.substr(0, s.find('\n')); }

struct Rgb {
  int r, g, b;
};

bool near(Rgb a, Rgb b) { return std::abs(a.r - b.r) < 12 && std::abs(a.g - b.g) < 12 && std::abs(a.b - b.b) < 12; }

class TrayProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(makePrivateDirs(ourFile("")));
    ASSERT_TRUE(sim_.start());
    sim_.acceptToken("tray-token");
    sim_.setShopName("Jo's Garage");
    config_ = dir_.file("config.json");
    ASSERT_TRUE(writePrivateFile(config_, "{\"base_url\": \"" + sim_.baseURL() + "\", \"token\": \"tray-token\"}"));
  }

  // The tray window once it shows, or empty.
  std::string trayWindow() {
    std::string id;
    waitFor(
        [&] {
          auto out = host("xdotool search --onlyvisible --name 'Wine System Tray'");
          id = out ? firstLine(*out) : "";
          return !id.empty();
        },
        30s);
    return id;
  }

  // Saves the notification area as tray-<state>.png once the status dot has
  // the state's colour; false if it never does. The dot is seen at (at, at):
  // 14 for the 16 px icon of 100 %.
  bool shotInState(const std::string& window, const std::string& state, Rgb want, int at = 14) {
    Rgb got{-1, -1, -1};
    const std::string p = "p{" + std::to_string(at) + "," + std::to_string(at) + "}";
    const bool ok = waitFor(
        [&] {
          auto out = host("import -window " + window + " '" + hostFile("tray-" + state + ".png") + "' && convert '" +
                          hostFile("tray-" + state + ".png") + "' -format '%[fx:int(255*" + p + ".r)] " +
                          "%[fx:int(255*" + p + ".g)] %[fx:int(255*" + p + ".b)]' info:");
          return out && std::sscanf(out->c_str(), "%d %d %d", &got.r, &got.g, &got.b) == 3 && near(got, want);
        },
        60s);
    if (!ok) ADD_FAILURE() << state << ": the dot is " << got.r << "," << got.g << "," << got.b;
    return ok;
  }

  TestDir dir_;
  HubSim sim_;
  std::string config_;
};

TEST_F(TrayProgram, ShowsEachStateAndQuitsFromTheMenu) {
  // The label printer Navo Hub names: out of labels, which the agent learns
  // from the first label it refuses.
  TcpSink::Options outOfLabels;
  outOfLabels.printer.paperOut = true;
  auto printer = TcpSink::start(outOfLabels);
  ASSERT_TRUE(printer);
  sim_.setPrinter(PrinterRef{"network", "", "127.0.0.1", (*printer)->port()});
  auto child = startProcess(NAVO_PRINT_EXE, {"-no-install", "-background", "-config", config_, "-port", "0"});
  ASSERT_TRUE(child);
  const std::string tray = trayWindow();
  ASSERT_FALSE(tray.empty());

  // Paired and connected; the label printer out of labels after a label
  // it refused; then Navo Hub gone, then back with the token refused.
  EXPECT_TRUE(shotInState(tray, "ok", {0x1e, 0xbe, 0x6e}));
  sim_.queueJob({0, "zpl", "^XA^FDtray^FS^XZ", std::nullopt});
  EXPECT_TRUE(shotInState(tray, "attention", {0xf0, 0xa0, 0x20}));
  const int port = sim_.port();
  sim_.stop();
  EXPECT_TRUE(shotInState(tray, "bad", {0xd9, 0x3a, 0x2b}));
  ASSERT_TRUE(sim_.start(port));
  sim_.revokeToken("tray-token");
  EXPECT_TRUE(shotInState(tray, "off", {0x9a, 0xa5, 0xb1}));

  // Right click: the menu is the window that appears; Quit is its last item.
  const auto at = geometry(tray);
  ASSERT_TRUE(at);
  ASSERT_TRUE(host("xdotool search --onlyvisible --name '' | sort >'" + hostFile("before.txt") + "'"));
  ASSERT_TRUE(host("xdotool mousemove " + std::to_string(at->x + 14) + " " + std::to_string(at->y + 14) +
                   " click 3"));
  std::string menu;
  waitFor(
      [&] {
        auto now = host("xdotool search --onlyvisible --name '' | sort >'" + hostFile("after.txt") +
                        "'; comm -13 '" + hostFile("before.txt") + "' '" + hostFile("after.txt") + "'");
        menu = now ? firstLine(*now) : "";
        return !menu.empty();
      },
      20s);
  ASSERT_FALSE(menu.empty());
  const auto box = geometry(menu);
  ASSERT_TRUE(box);
  ASSERT_TRUE(host("xdotool mousemove " + std::to_string(box->x + 20) + " " + std::to_string(box->y + box->h - 10) +
                   " click 1"));
  auto code = child->wait();
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 0);
  auto log = readFile(dir_.file("navo-print.log"));
  ASSERT_TRUE(log);
  EXPECT_NE(log->find("Navo Print stopping"), std::string::npos) << *log;
  // No icon is left behind: the notification area has nothing to show.
  EXPECT_TRUE(waitFor(
      [&] {
        auto out = host("xdotool search --onlyvisible --name 'Wine System Tray'");
        return out && firstLine(*out).empty();
      },
      10s));
}

// The menu with an item's tooltip beside it, and the icon, at the display
// scale that the prefix was made with (NAVO_TRAY_SCALE, in per cent):
// tray-<scale>-menu.png and tray-<scale>-icon.png. The program declares
// itself DPI aware, so it draws them at that scale itself, sharp; the test
// checks that the icon and the menu grew with it.
TEST_F(TrayProgram, MenuAndTooltipAtTheDisplayScale) {
  const std::string env = getEnv("NAVO_TRAY_SCALE");
  const std::string scale = env.empty() ? "100" : env;
  auto child = startProcess(NAVO_PRINT_EXE, {"-no-install", "-background", "-config", config_, "-port", "0"});
  ASSERT_TRUE(child);
  const std::string tray = trayWindow();
  ASSERT_FALSE(tray.empty());
  // The icon is drawn at the scale's size (24 px at 150 %), not stretched.
  const int percent = std::stoi(scale);
  EXPECT_TRUE(shotInState(tray, scale + "-icon", {0x1e, 0xbe, 0x6e}, 14 * percent / 100));

  const auto at = geometry(tray);
  ASSERT_TRUE(at);
  // The windows that appear after a step, newest last.
  ASSERT_TRUE(host("xdotool search --onlyvisible --name '' | sort >'" + hostFile("before.txt") + "'"));
  const auto appeared = [&] {
    auto now = host("xdotool search --onlyvisible --name '' | sort >'" + hostFile("after.txt") + "'; comm -13 '" +
                    hostFile("before.txt") + "' '" + hostFile("after.txt") + "'");
    return now ? *now : std::string();
  };
  ASSERT_TRUE(host("xdotool mousemove " + std::to_string(at->x + 10) + " " + std::to_string(at->y + 10) + " click 3"));
  std::string menu;
  waitFor(
      [&] {
        menu = firstLine(appeared());
        return !menu.empty();
      },
      20s);
  ASSERT_FALSE(menu.empty());
  const auto box = geometry(menu);
  ASSERT_TRUE(box);
  // On the first item: its tooltip opens beside the menu as one more window.
  ASSERT_TRUE(host("xdotool mousemove " + std::to_string(box->x + 20) + " " + std::to_string(box->y + 8)));
  EXPECT_TRUE(waitFor(
      [&] {
        const std::string now = appeared();
        return std::count(now.begin(), now.end(), '\n') >= 2;
      },
      20s));
  // The menu, the tooltip and a margin, cut from the whole screen.
  const std::string shot = hostFile("tray-" + scale + "-menu.png");
  ASSERT_TRUE(host("import -window root -crop 520x" + std::to_string(box->h + 40) + "+" +
                   std::to_string(std::max(0, box->x - 10)) + "+" + std::to_string(std::max(0, box->y - 20)) +
                   " +repage '" + shot + "'"));
  std::printf("menu at %s %%: %d x %d px; %s\n", scale.c_str(), box->w, box->h, shot.c_str());
  // Drawn at the scale: two items and a separator are 49 px high at 100 %
  // under Wine, 67 px at 150 %.
  EXPECT_GE(box->h, 45 * percent / 100) << box->h;
  ASSERT_TRUE(host("xdotool key Escape"));
  ASSERT_TRUE(child->kill());
  (void)child->wait();
}

}  // namespace
}  // namespace navo
