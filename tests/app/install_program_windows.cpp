// The private user on Windows: %LOCALAPPDATA% in the test's folder (the
// registry is the test prefix's own), and Wine's page opener pointed at the
// recorder, which writes to the host file that NAVO_OPENED names.
#include "base/files.h"
#include "base/process.h"
#include "base/registry_windows.h"
#include "settings/config.h"
#include "tests/app/install_program.h"
#include "tests/support/pipe_process.h"
#include "tests/support/testenv.h"

namespace navo {

void InstallProgram::usePrivateUser() {
  setTestEnv("LOCALAPPDATA", file("local"));
  RegKey key;
  ASSERT_EQ(createUserKey(L"Software\\Wine\\WineBrowser", KEY_SET_VALUE, key), ERROR_SUCCESS);
  ASSERT_EQ(setStringValue(key.get(), L"Browsers", widen(NAVO_RECORD_OPEN)), ERROR_SUCCESS);
  // Each test starts with no start-at-sign-in entry and no registration.
  RegKey run;
  if (openUserKey(L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", KEY_SET_VALUE, run) == ERROR_SUCCESS)
    RegDeleteValueW(run.get(), L"NavoPrint");
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Google\\Chrome\\NativeMessagingHosts");
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Edge\\NativeMessagingHosts");
}

std::string InstallProgram::openedFile() const { return buildPath(getEnv("NAVO_OPENED")); }

std::vector<std::string> InstallProgram::installedPathSpellings() const {
  std::string upper = installedExePath();
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return {installedExePath(), upper};
}

}  // namespace navo
