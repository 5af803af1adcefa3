// Whole-program tests of installing: the built program started from a
// download folder, as the installed copy, and again, for a private user.
#include <gtest/gtest.h>

#include <thread>

#include "base/files.h"
#include "base/process.h"
#include "nativehost/manifest.h"
#include "install/install.h"
#include "tests/app/install_program.h"
#include "tests/install/run_at_login.h"
#include "tests/support/end_program.h"

namespace navo {
namespace {

using namespace std::chrono_literals;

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
  // A newer build from elsewhere: the same program with bytes appended.
  const std::string newer = file(std::string("Elsewhere/navo-print") + exeSuffix());
  ASSERT_TRUE(makePrivateDirs(parentPath(newer)));
  const std::string bytes = readFile(download()).value() + "newer build";
  ASSERT_TRUE(writePrivateFile(newer, bytes));
  ASSERT_TRUE(copyFile(newer, newer + ".x"));  // executable on every system
  ASSERT_TRUE(renameFile(newer + ".x", newer));

  EXPECT_EQ(run(newer, {"-background", "-port", std::to_string(port())}), 0);
  EXPECT_EQ(readFile(installedExePath()).value(), bytes);
  // The old copy stopped before the new one was put in place, and the new one serves.
  EXPECT_TRUE(waitForLog("Navo Print stopping"));
  EXPECT_TRUE(waitForServing());
  EXPECT_TRUE(waitForLog("Navo Print 1.2.0-dev starting", 2));
  EXPECT_EQ(endProgramsAt(installedExePath()), 1);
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
