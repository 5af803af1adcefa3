/*
 * Checks how path comparison, the login entry and uninstalling deal with symbolic links, letter
 * case and awkward characters on a POSIX system. Each test sets up files under the PrivateUser
 * fixture's paths, runs the install code and then looks at what is left or written.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "base/files.h"
#include "install/install.h"
#include "tests/install/run_at_login.h"
#include "tests/support/private_user.h"

namespace navo {
namespace {

bool exists(const std::string& path) {
  std::error_code ec;
  // symlink_status looks at the link itself, so a link whose target is gone still counts as there.
  return std::filesystem::exists(std::filesystem::symlink_status(toPath(path), ec));
}

TEST_F(PrivateUser, LinksAreResolvedAndCaseCounts) {
  const std::string exe = installedExePath();
  ASSERT_TRUE(writePrivateFile(exe, "x"));
  ASSERT_EQ(::symlink(exe.c_str(), file("link").c_str()), 0);
  EXPECT_TRUE(samePath(resolvedPath(file("link")), resolvedPath(exe)));
  EXPECT_FALSE(samePath(resolvedPath(exe), resolvedPath(joinPath(parentPath(exe), "NAVO-PRINT"))));
}

TEST_F(PrivateUser, ExecLineSurvivesOddPaths) {
  // Quotes, a dollar sign, backticks, a percent sign and a backslash need escaping in an Exec
  // line; reading it back must give the same path.
  const std::string exe = file("a \"b\" $HOME `c` 100% back\\slash/navo-print");
  ASSERT_TRUE(setRunAtLogin(exe));
  EXPECT_EQ(runAtLoginCommand(), "\"" + exe + "\" --background");
  // A line break would end the Exec line early, so such a path is refused.
  EXPECT_FALSE(setRunAtLogin(file("line\nbreak")));
}

TEST_F(PrivateUser, UninstallElsewhereFollowsNoLink) {
  const std::string dir = file("shared"), outside = file("outside");
  ASSERT_TRUE(makePrivateDirs(dir));
  ASSERT_TRUE(makePrivateDirs(outside));
  ASSERT_TRUE(writePrivateFile(joinPath(outside, "navo-print.log"), "theirs"));
  ASSERT_TRUE(writePrivateFile(joinPath(outside, "navo-print-9.9.9-x.exe"), "theirs"));
  // Our log name as a link to their file, our download folder as a link to theirs.
  ASSERT_EQ(::symlink(joinPath(outside, "navo-print.log").c_str(), joinPath(dir, "navo-print.log").c_str()), 0);
  ASSERT_EQ(::symlink(outside.c_str(), joinPath(dir, "update").c_str()), 0);
  ASSERT_TRUE(uninstall(dir));
  EXPECT_FALSE(exists(joinPath(dir, "navo-print.log")));  // the link itself goes
  EXPECT_TRUE(exists(joinPath(outside, "navo-print.log")));
  EXPECT_TRUE(exists(joinPath(outside, "navo-print-9.9.9-x.exe")));
  // The link stays, and nothing behind it was removed.
  EXPECT_TRUE(exists(joinPath(dir, "update")));
}

}  // namespace
}  // namespace navo
