// Windows-only install pieces: letter case, and the delayed removal's retries.
#include "base/win.h"

#include <gtest/gtest.h>
#include <tlhelp32.h>

#include <set>
#include <vector>

#include "base/files.h"
#include "install/install.h"
#include "tests/support/eventually.h"
#include "tests/support/held_writer.h"
#include "tests/support/private_user.h"

namespace navo {
namespace {

TEST_F(PrivateUser, LetterCaseDoesNotCount) {
  const std::string exe = installedExePath();
  ASSERT_TRUE(writePrivateFile(exe, "x"));
  std::string upper = exe;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(samePath(resolvedPath(upper), resolvedPath(exe)));
  EXPECT_TRUE(samePath(resolvedPath(upper), resolvedPath(joinPath(parentPath(exe), "NAVO-PRINT.EXE"))));
}

// The ping processes (one a try, each before the removal) that the removal
// we started has run so far, added to `seen`.
void notePings(std::set<DWORD>& seen) {
  UniqueHandle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  std::set<DWORD> shells;
  std::vector<PROCESSENTRY32W> all;
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  for (BOOL ok = Process32FirstW(snap.get(), &e); ok; ok = Process32NextW(snap.get(), &e)) all.push_back(e);
  for (const auto& p : all)
    if (p.th32ParentProcessID == GetCurrentProcessId() && _wcsicmp(p.szExeFile, L"cmd.exe") == 0)
      shells.insert(p.th32ProcessID);
  for (const auto& p : all)
    if (shells.count(p.th32ParentProcessID) && _wcsicmp(p.szExeFile, L"ping.exe") == 0) seen.insert(p.th32ProcessID);
}

// A program file that still runs (the extension host) can't be removed: the
// removal tries again until it is let go.
TEST_F(PrivateUser, UninstallRemovesTheFolderOnceAHeldFileIsLetGo) {
  const std::string data = defaultDataDir();
  ASSERT_TRUE(writePrivateFile(joinPath(data, "navo-print.log"), "log"));
  auto held = HeldWriter::create(installedExePath());
  ASSERT_TRUE(held);
  ASSERT_TRUE(uninstall(data));
  // A second wait has begun: one try at least came and went.
  std::set<DWORD> pings;
  ASSERT_TRUE(eventually([&] { return notePings(pings), pings.size() >= 2; }, std::chrono::seconds(20),
                         std::chrono::milliseconds(20)));
  EXPECT_TRUE(pathExists(installedExePath()).value_or(false));
  held->close();
  EXPECT_TRUE(eventually([&] { return !pathExists(data).value_or(true); }, std::chrono::seconds(20),
                         std::chrono::milliseconds(50)));
}

}  // namespace
}  // namespace navo
