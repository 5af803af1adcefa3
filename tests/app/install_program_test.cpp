// Whole-program tests of installing: the built program started from a
// download folder, as the installed copy, and again, for a private user.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "base/files.h"
#include "base/process.h"
#include "nativehost/manifest.h"
#include "install/install.h"
#include "tests/app/install_program.h"
#include "tests/install/run_at_login.h"
#include "tests/support/end_program.h"
#include "tests/support/eventually.h"

namespace navo {
namespace {

using namespace std::chrono_literals;

int lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

TEST_F(InstallProgram, FirstStartFromADownloadInstallsAndStartsTheInstalledCopy) {
  // A leftover temporary copy from an earlier failed attempt is overwritten.
  ASSERT_TRUE(makePrivateDirs(defaultDataDir()));
  ASSERT_TRUE(writePrivateFile(installedExePath() + ".new", std::string(100, 'x')));

  EXPECT_EQ(run(download(), {"-port", std::to_string(port())}), 0);
  EXPECT_EQ(readFile(installedExePath()).value(), readFile(download()).value());
  EXPECT_FALSE(readFile(installedExePath() + ".new"));
  EXPECT_EQ(runAtLoginCommand(), "\"" + installedExePath() + "\" --background");
  EXPECT_TRUE(waitForLog("installed " + installedExePath() + " (version 1.2.0)"));
  // The installed copy runs, registers the extension host and, started by
  // the user rather than at sign-in, opens its page.
  EXPECT_TRUE(waitForLog("Navo Print 1.2.0-dev starting"));
  EXPECT_TRUE(waitForOpened("http://127.0.0.1:" + std::to_string(port()) + "/"));
  EXPECT_EQ(readFile(nativeHostManifestPath()).value(), currentNativeHostManifest().value());
  EXPECT_EQ(endProgramsAt(installedExePath()), 1);

  // Installing again leaves the one entry as it was.
  EXPECT_EQ(run(download(), {"-background", "-port", std::to_string(port())}), 0);
  EXPECT_EQ(runAtLoginCommand(), "\"" + installedExePath() + "\" --background");
}

TEST_F(InstallProgram, BackgroundIsPassedOnAndOpensNothing) {
  EXPECT_EQ(run(download(), {"--background", "-port", std::to_string(port())}), 0);
  // Quitting comes after the page would have been opened.
  ASSERT_TRUE(waitForServing());
  askRunningToQuit(port());
  EXPECT_TRUE(waitForLog("Navo Print stopping"));
  EXPECT_EQ(opened(), "");
}

TEST_F(InstallProgram, TheInstalledFileItselfInstallsNothing) {
  ASSERT_TRUE(makePrivateDirs(defaultDataDir()));
  ASSERT_TRUE(copyFile(download(), installedExePath()));
  for (const std::string& exe : installedPathSpellings()) {
    SCOPED_TRACE(exe);
    auto child = startProcess(exe, {"-background", "-port", std::to_string(port())});
    ASSERT_TRUE(child);
    EXPECT_TRUE(waitForLog("Navo Print 1.2.0-dev starting"));
    ASSERT_TRUE(child->kill());
    (void)child->wait();
    EXPECT_EQ(runAtLoginCommand(), "");
    EXPECT_EQ(log().find("installed "), std::string::npos) << log();
    EXPECT_FALSE(readFile(installedExePath() + ".new"));
    ASSERT_TRUE(removeFile(joinPath(defaultDataDir(), "navo-print.log")));
  }
}

TEST_F(InstallProgram, TheInstalledCopyRegistersTheHostWritingOnlyWhatDiffers) {
  ASSERT_TRUE(makePrivateDirs(defaultDataDir()));
  ASSERT_TRUE(copyFile(download(), installedExePath()));
  startAndQuit(installedExePath());
  EXPECT_TRUE(hostRegistered());

  ageRegistration();
  startAndQuit(installedExePath());
  EXPECT_TRUE(registrationUntouched());

  spoilRegistration();
  startAndQuit(installedExePath());
  EXPECT_TRUE(hostRegistered());

  // One browser failing keeps the other, and the log names the place.
  const std::string edge = blockEdge();
  startAndQuit(installedExePath());
  EXPECT_TRUE(chromeRegistered());
  EXPECT_NE(log().find("Navo Sticker host registration: registering the Navo Sticker host (" + edge + "): "),
            std::string::npos)
      << log();
}

TEST_F(InstallProgram, ASecondCopyTakesOverFromTheRunningOne) {
  ASSERT_EQ(run(download(), {"-background", "-port", std::to_string(port())}), 0);
  ASSERT_TRUE(waitForServing());
  ASSERT_TRUE(waitForLog("Navo Print 1.2.0-dev starting"));
  const std::string newer = newerBuild();
  const std::string bytes = readFile(newer).value();

  EXPECT_EQ(run(newer, {"-background", "-port", std::to_string(port())}), 0);
  EXPECT_EQ(readFile(installedExePath()).value(), bytes);
  // The old copy stopped before the new one was put in place, and the new one serves.
  EXPECT_TRUE(waitForLog("Navo Print stopping"));
  EXPECT_TRUE(waitForServing());
  EXPECT_TRUE(waitForLog("Navo Print 1.2.0-dev starting", 2));
  EXPECT_EQ(endProgramsAt(installedExePath()), 1);
}

TEST_F(InstallProgram, TwoStartsAtOnceGiveOneAgentOnePageAndNoErrorBox) {
  const std::string portArg = std::to_string(port());
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    auto a = startProcess(download(), {"-port", portArg});
    auto b = startProcess(download(), {"-port", portArg});
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->wait().value_or(-1), 0);
    EXPECT_EQ(b->wait().value_or(-1), 0);
    EXPECT_TRUE(waitForServing());
    EXPECT_EQ(messages(), "");
    // One page: the installed copy's; the start that waited opened none.
    EXPECT_TRUE(eventually([&] { return lines(opened()) > round; }, 30s, 50ms));
    EXPECT_EQ(endProgramsAt(installedExePath()), 1);
    EXPECT_EQ(lines(opened()), round + 1) << opened();
    (void)removeFile(file("messages.txt"));
  }
}

TEST_F(InstallProgram, AnUpgradeWhileAnotherProcessRunsTheInstalledFileEndsWithTheNewOneServing) {
  ASSERT_EQ(run(download(), {"-background", "-port", std::to_string(port())}), 0);
  ASSERT_TRUE(waitForServing());
  // A second process of the installed file, as the extension host is.
  const std::string hostConfig = file("host/config.json");
  ASSERT_TRUE(makePrivateDirs(parentPath(hostConfig)));
  auto host = startProcess(installedExePath(), {"-no-install", "-background", "-config", hostConfig, "-port", "0"});
  ASSERT_TRUE(host);
  ASSERT_TRUE(eventually([&] { return readFile(file("host/navo-print.log")).value_or("").find("local page at") != std::string::npos; },
                         std::chrono::seconds(30), std::chrono::milliseconds(50)));

  const std::string newer = newerBuild();
  const std::string bytes = readFile(newer).value();
  EXPECT_EQ(run(newer, {"-background", "-port", std::to_string(port())}), 0);
  EXPECT_EQ(readFile(installedExePath()).value(), bytes);
  EXPECT_TRUE(waitForServing());
  EXPECT_TRUE(waitForLog("Navo Print 1.2.0-dev starting", 2));
  EXPECT_EQ(messages(), "");
  EXPECT_FALSE(readFile(installedExePath() + ".new"));

  ASSERT_TRUE(host->kill());
  (void)host->wait();
  // The old file, set aside while it ran, goes at the installed copy's next start.
  EXPECT_EQ(endProgramsAt(installedExePath()), 1);
  startAndQuit(installedExePath());
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(toPath(defaultDataDir()), ec))
    EXPECT_EQ(fromPath(e.path().filename()).find(".old-"), std::string::npos) << fromPath(e.path());
}

TEST_F(InstallProgram, AFailedInstallStartsTheOldCopyAgain) {
  const struct {
    bool background;
    int code;
    bool box;
  } cases[] = {{true, 0, false}, {false, 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.background);
    ASSERT_EQ(run(download(), {"-background", "-port", std::to_string(port())}), 0);
    ASSERT_TRUE(waitForServing());
    // The new file can't be written: its temporary name is a folder.
    ASSERT_TRUE(makePrivateDirs(installedExePath() + ".new/x"));
    const std::string newer = newerBuild();
    std::vector<std::string> args{"-port", std::to_string(port())};
    if (c.background) args.push_back("-background");
    EXPECT_EQ(run(newer, args), c.code);
    EXPECT_TRUE(waitForServing());
    EXPECT_EQ(messages().find("Navo Print couldn't install: ") == 0, c.box) << messages();
    EXPECT_EQ(endProgramsAt(installedExePath()), 1);
    std::error_code ec;
    std::filesystem::remove_all(toPath(installedExePath() + ".new"), ec);
    (void)removeFile(file("messages.txt"));
  }
}

TEST_F(InstallProgram, StartMenuAndAppsEntriesComeWithTheInstallAndGoWithUninstall) {
  ASSERT_EQ(run(download(), {"-background", "-port", std::to_string(port())}), 0);
  ASSERT_TRUE(waitForServing());
  const std::string exe = installedExePath();
  EXPECT_EQ(startEntries(), startEntriesOf(exe));

  // What Apps & features runs: the running copy quits, the program goes.
  EXPECT_EQ(run(exe, {"--uninstall", "-port", std::to_string(port())}), 0);
  EXPECT_EQ(messages(), "Navo Print has been removed from this PC.\n");
  EXPECT_EQ(startEntries(), "");
  EXPECT_EQ(runAtLoginCommand(), "");
  EXPECT_TRUE(hostUnregistered());
  EXPECT_TRUE(waitForGone(defaultDataDir()));
}

TEST_F(InstallProgram, UninstallFromThePageLeavesNothingBehind) {
  ASSERT_TRUE(makePrivateDirs(defaultDataDir()));
  ASSERT_TRUE(writePrivateFile(joinPath(defaultDataDir(), "config.json"), "{\"base_url\": \"https://hub.invalid\"}"));
  ASSERT_EQ(run(download(), {"-background", "-port", std::to_string(port())}), 0);
  ASSERT_TRUE(waitForServing());
  ASSERT_TRUE(hostRegistered());

  auto reply = page("POST", "/api/uninstall");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200) << reply->body;
  EXPECT_EQ(runAtLoginCommand(), "");
  EXPECT_TRUE(hostUnregistered());
  EXPECT_FALSE(readFile(joinPath(defaultDataDir(), "config.json")));
  EXPECT_TRUE(waitForLog("Navo Print stopping"));
  // The folder goes once the program has ended (a running program file
  // cannot be removed on Windows).
  EXPECT_TRUE(waitForGone(defaultDataDir()));
  EXPECT_EQ(endProgramsAt(installedExePath()), 0);
}

}  // namespace
}  // namespace navo
