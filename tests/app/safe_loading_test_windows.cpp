// How the program file loads its libraries: only known system DLLs at
// start, the others at their first use and only from System32, so that a
// DLL of the same name in the Downloads folder beside it is never loaded.
#include "base/win.h"

#include <gtest/gtest.h>
#include <tlhelp32.h>

#include <set>

#include "base/files.h"
#include "base/format.h"
#include "base/process.h"
#include "tests/support/eventually.h"
#include "tests/support/testdir.h"
#include "tests/support/testenv.h"
#include "tools/hubsim/hubsim.h"

namespace navo {
namespace {

using namespace std::chrono_literals;

// The DLLs the program file imports at start, in upper case.
std::set<std::string> startImports(const char* exe) {
  std::set<std::string> out;
  HMODULE m = LoadLibraryExW(widen(exe).c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  if (!m) return out;
  auto* base = reinterpret_cast<const BYTE*>(m);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name; ++d) {
    std::string name(reinterpret_cast<const char*>(base + d->Name));
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    out.insert(name);
  }
  FreeLibrary(m);
  return out;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string systemFolder() {
  wchar_t buf[MAX_PATH];
  const UINT n = GetSystemDirectoryW(buf, MAX_PATH);
  return lower(narrow(std::wstring_view(buf, n)) + "\\");
}

// Where the winhttp.dll that our child navo-print.exe loaded lies (lower
// case); empty while it has loaded none.
std::string winHttpOfChild() {
  UniqueHandle procs(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32W p{};
  p.dwSize = sizeof p;
  for (BOOL ok = Process32FirstW(procs.get(), &p); ok; ok = Process32NextW(procs.get(), &p)) {
    if (p.th32ParentProcessID != GetCurrentProcessId() || _wcsicmp(p.szExeFile, L"navo-print.exe") != 0) continue;
    UniqueHandle mods(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, p.th32ProcessID));
    MODULEENTRY32W m{};
    m.dwSize = sizeof m;
    for (BOOL more = Module32FirstW(mods.get(), &m); more; more = Module32NextW(mods.get(), &m))
      if (_wcsicmp(m.szModule, L"winhttp.dll") == 0) return lower(narrow(m.szExePath));
  }
  return {};
}

TEST(SafeLoading, OnlyKnownSystemDllsLoadAtStart) {
  // KnownDLLs that cost a start little. The rest, user32 and the shell's
  // among them (which the extension host never calls), load at first use.
  const std::set<std::string> known = {"ADVAPI32.DLL", "KERNEL32.DLL", "MSVCRT.DLL", "NTDLL.DLL", "WS2_32.DLL"};
  for (const std::string& name : startImports(NAVO_PRINT_EXE)) EXPECT_TRUE(known.count(name)) << name;
  EXPECT_TRUE(startImports(NAVO_PRINT_EXE).count("KERNEL32.DLL"));
}

TEST(SafeLoading, APlantedWinHttpBesideTheProgramIsNeverLoaded) {
  TestDir dir;
  const std::string downloads = dir.file("Downloads");
  const std::string exe = joinPath(downloads, "navo-print.exe");
  ASSERT_TRUE(makePrivateDirs(downloads));
  ASSERT_TRUE(CopyFileW(widen(NAVO_PRINT_EXE).c_str(), widen(exe).c_str(), FALSE));
  ASSERT_TRUE(CopyFileW(widen(NAVO_PLANTED_DLL).c_str(), widen(joinPath(downloads, "winhttp.dll")).c_str(), FALSE));
  const std::string marker = dir.file("planted-loaded");
  ScopedEnv env("NAVO_PLANTED_MARKER", marker);

  // A program with the usual search order in the same folder loads it.
  const std::string plain = joinPath(downloads, "plain-loader.exe");
  ASSERT_TRUE(CopyFileW(widen(NAVO_PLAIN_LOADER).c_str(), widen(plain).c_str(), FALSE));
  auto control = startProcess(plain, {});
  ASSERT_TRUE(control);
  (void)control->wait();
  // Under Wine only with winhttp=n,b in WINEDLLOVERRIDES (ctest sets it):
  // Wine otherwise prefers its own builtin DLL wherever the file lies.
  ASSERT_TRUE(pathExists(marker).value_or(false)) << "the stand-in was not loaded by a plain program";
  ASSERT_TRUE(removeFile(marker));

  // A paired agent started from there loads WinHTTP to talk to Navo Hub.
  HubSim hub;
  ASSERT_TRUE(hub.start());
  hub.acceptToken("planted-token");
  const std::string config = dir.file("data/config.json");
  ASSERT_TRUE(makePrivateDirs(parentPath(config)));
  ASSERT_TRUE(writeFile(config, format(R"({"base_url": "%s", "token": "planted-token"})", hub.baseURL())));
  ScopedEnv messages("NAVO_MESSAGE_LOG", dir.file("messages.txt"));
  auto agent = startProcess(exe, {"-config", config, "-no-install", "-port", "0", "-background"});
  ASSERT_TRUE(agent);
  std::string loaded;
  EXPECT_TRUE(eventually([&] { return !(loaded = winHttpOfChild()).empty(); }, 60s, 50ms));
  EXPECT_TRUE(loaded.starts_with(systemFolder())) << loaded;
  EXPECT_FALSE(pathExists(marker).value_or(true));
  ASSERT_TRUE(agent->kill());
  (void)agent->wait();
}

}  // namespace
}  // namespace navo
