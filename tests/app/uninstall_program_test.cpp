// Whole-program tests of an uninstall while something else runs from the
// program's folder: the browser's extension host (which is asked to end)
// and a program that isn't (the removal waits for it, and the user is told).
#include <gtest/gtest.h>

#include <filesystem>

#include "base/files.h"
#include "base/process.h"
#include "base/version.h"
#include "install/install.h"
#include "nativehost/nativehost.h"
#include "settings/config.h"
#include "tests/app/install_program.h"
#include "tests/nativehost/memory_streams.h"
#include "tests/support/browser_host.h"
#include "tests/support/eventually.h"

namespace navo {
namespace {

using namespace std::chrono_literals;

// Only on Windows does a running program file keep its folder.
bool runningKeepsFolder() { return std::string(osName()) == "windows"; }

bool exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(toPath(path), ec);
}

class UninstallProgram : public InstallProgram {
 protected:
  void installAndServe() {
    ASSERT_EQ(run(download(), {"-background", "-port", std::to_string(port())}), 0);
    ASSERT_TRUE(waitForServing());
  }
  static std::string origin() { return "chrome-extension://" + allowedExtensionIDs().at(0) + "/"; }
  // Until the host that the browser started has set itself up.
  static bool waitForHost() {
    return eventually(
        [] {
          return readFile(joinPath(defaultDataDir(), "native-host.log")).value_or("").find("started for " + origin()) !=
                 std::string::npos;
        },
        30s, 50ms);
  }
};

TEST_F(UninstallProgram, FromThePageTheStickerHostIsAskedToEndAndTheFolderGoes) {
  installAndServe();
  BrowserHost host(installedExePath(), origin());
  ASSERT_TRUE(waitForHost());

  auto reply = page("POST", "/api/uninstall");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  // Nothing is said: the host ended while the page waited.
  EXPECT_EQ(reply->body, "{\"ok\":true}\n");
  // While the browser still holds the host's pipe: on Windows the folder
  // can go only because the host has ended.
  EXPECT_TRUE(waitForGone(defaultDataDir()));
  auto ran = host.finish();
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->exitCode, 0);
  // The request that came before the end was answered.
  EXPECT_EQ(splitFrames(ran->output),
            std::vector<std::string>{R"({"id":1,"ok":true,"printer":"","version":")" + std::string(kVersion) + "\"}"});
}

TEST_F(UninstallProgram, AProgramThatGoesOnRunningIsNamedAndTheFolderGoesOnceItEnds) {
  installAndServe();
  // The installed file run by another program than the host: never asked.
  const std::string otherConfig = file("other/config.json");
  ASSERT_TRUE(makePrivateDirs(parentPath(otherConfig)));
  auto other = startProcess(installedExePath(), {"-no-install", "-background", "-config", otherConfig, "-port", "0"});
  ASSERT_TRUE(other);
  ASSERT_TRUE(eventually(
      [&] { return readFile(file("other/navo-print.log")).value_or("").find("local page at") != std::string::npos; },
      30s, 50ms));

  // What Apps & features runs.
  EXPECT_EQ(run(installedExePath(), {"--uninstall", "-port", std::to_string(port())}), 0);
  const std::string removed = "Navo Print has been removed from this PC.";
  if (runningKeepsFolder()) {
    const std::string note = "\n\nStill running from Navo Print's folder: navo-print.exe (process ";
    EXPECT_EQ(messages().rfind(removed + note, 0), 0u) << messages();
    // (The copy that was asked to quit may still be on its way out, and named too.)
    EXPECT_NE(messages().find("). The folder " + defaultDataDir() + " goes as soon as "), std::string::npos)
        << messages();
    EXPECT_NE(messages().find(" ended (Navo Print keeps trying for a minute); if it is still there after that, close "
                              "the browser (its Navo Sticker helper runs from there) and delete the folder.\n"),
              std::string::npos)
        << messages();
    EXPECT_TRUE(exists(installedExePath()));
  } else {
    EXPECT_EQ(messages(), removed + "\n");
  }
  EXPECT_EQ(startEntries(), "");
  ASSERT_TRUE(other->kill());
  (void)other->wait();
  EXPECT_TRUE(waitForGone(defaultDataDir()));
}

}  // namespace
}  // namespace navo
