// Hand-over after hand-over: each round another build takes over from the
// running copy, as an upgrade does, and the copy that handed over must have
// ended cleanly (exit code 0; a fault on its way out ends it with the
// exception's code). NAVO_HANDOVERS sets the number of rounds (10 unless
// told; 100 for the long check).
#include "base/win.h"

#include <tlhelp32.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/files.h"
#include "base/process.h"
#include "install/install.h"
#include "tests/app/install_program.h"

namespace navo {
namespace {

int rounds() {
  const int n = std::atoi(getEnv("NAVO_HANDOVERS").c_str());
  return n > 0 ? n : 10;
}

// The processes running the program file, opened to be waited for.
std::vector<UniqueHandle> processesAt(const std::string& exe) {
  std::vector<UniqueHandle> out;
  const std::wstring want = widen(exe);
  UniqueHandle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32W pe{};
  pe.dwSize = sizeof pe;
  for (BOOL more = Process32FirstW(snap.get(), &pe); snap.valid() && more; more = Process32NextW(snap.get(), &pe)) {
    UniqueHandle p(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pe.th32ProcessID));
    wchar_t name[MAX_PATH * 4];
    DWORD size = ARRAYSIZE(name);
    if (p.valid() && QueryFullProcessImageNameW(p.get(), 0, name, &size) &&
        CompareStringOrdinal(name, static_cast<int>(size), want.c_str(), static_cast<int>(want.size()), TRUE) ==
            CSTR_EQUAL)
      out.push_back(std::move(p));
  }
  return out;
}

// Its exit code once it has ended, within 10 s; -1 when it runs on.
long long exitCode(const UniqueHandle& p) {
  DWORD code = 0;
  if (WaitForSingleObject(p.get(), 10000) != WAIT_OBJECT_0 || !GetExitCodeProcess(p.get(), &code)) return -1;
  return code;
}

}  // namespace

TEST_F(InstallProgram, EveryCopyThatHandsOverEndsCleanly) {
  const std::string port = std::to_string(this->port());
  const std::string builds[] = {download(), newerBuild()};
  ASSERT_EQ(run(builds[0], {"-background", "-port", port}), 0);
  ASSERT_TRUE(waitForServing());
  const int n = rounds();
  int faults = 0;
  const auto started = std::chrono::steady_clock::now();
  for (int round = 1; round <= n; ++round) {
    SCOPED_TRACE(round);
    auto running = processesAt(installedExePath());
    ASSERT_EQ(running.size(), 1u);
    ASSERT_EQ(run(builds[round % 2], {"-background", "-port", port}), 0);
    const long long code = exitCode(running[0]);
    if (code != 0) ++faults;
    char hex[24];
    std::snprintf(hex, sizeof hex, "0x%llx", code);
    EXPECT_EQ(code, 0) << hex;
    ASSERT_TRUE(waitForServing());
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  std::printf("%d hand-overs, %d ended with a fault, %lld ms each\n", n, faults,
              static_cast<long long>(ms.count() / n));
}

}  // namespace navo
