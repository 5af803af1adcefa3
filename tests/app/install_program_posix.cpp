// The private user on Linux: XDG folders in the test's folder, and the page
// opener xdg-open found first on the PATH as the recorder.
#include <unistd.h>

#include "base/files.h"
#include "base/process.h"
#include "settings/config.h"
#include "tests/app/install_program.h"
#include "tests/support/testenv.h"

namespace navo {

void InstallProgram::usePrivateUser() {
  setTestEnv("LOCALAPPDATA", std::nullopt);
  setTestEnv("XDG_CONFIG_HOME", file("config"));
  setTestEnv("HOME", file("home"));
  setTestEnv("NAVO_OPENED", file("opened.txt"));
  ASSERT_TRUE(makePrivateDirs(file("bin")));
  ASSERT_EQ(::symlink(NAVO_RECORD_OPEN, file("bin/xdg-open").c_str()), 0);
  static const std::string path = getEnv("PATH");
  setTestEnv("PATH", file("bin") + ":" + path);
}

std::string InstallProgram::openedFile() const { return getEnv("NAVO_OPENED"); }

std::vector<std::string> InstallProgram::installedPathSpellings() const {
  const std::string link = file("link-to-navo-print");
  (void)::unlink(link.c_str());
  EXPECT_EQ(::symlink(installedExePath().c_str(), link.c_str()), 0);
  return {installedExePath(), link};
}

}  // namespace navo
