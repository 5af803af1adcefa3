// The private user on Windows: %LOCALAPPDATA% in the test's folder (the
// registry is the test prefix's own), and Wine's page opener pointed at the
// recorder, which writes to the host file that NAVO_OPENED names.
#include "base/win.h"

#include <shlobj.h>

#include "base/files.h"
#include "base/process.h"
#include "base/registry_windows.h"
#include "base/version.h"
#include "nativehost/manifest.h"
#include "settings/config.h"
#include "tests/app/install_program.h"
#include "tests/support/pipe_process.h"
#include "tests/support/testenv.h"

namespace navo {
namespace {

const std::wstring kKeys[] = {L"Software\\Google\\Chrome\\NativeMessagingHosts\\com.navohub.print",
                              L"Software\\Microsoft\\Edge\\NativeMessagingHosts\\com.navohub.print"};

bool keyRight(const std::wstring& key) {
  RegKey k;
  return openUserKey(key, KEY_QUERY_VALUE, k) == ERROR_SUCCESS &&
         readStringValue(k.get(), nullptr) == widen(nativeHostManifestPath());
}

std::int64_t lastWrite(const std::wstring& key) {
  RegKey k;
  FILETIME t{};
  if (openUserKey(key, KEY_QUERY_VALUE, k) != ERROR_SUCCESS ||
      RegQueryInfoKeyW(k.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, &t) != ERROR_SUCCESS)
    return -1;
  return static_cast<std::int64_t>((std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime);
}

std::int64_t mtimeOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA d{};
  if (!GetFileAttributesExW(widen(path).c_str(), GetFileExInfoStandard, &d)) return -1;
  return static_cast<std::int64_t>((std::uint64_t{d.ftLastWriteTime.dwHighDateTime} << 32) |
                                   d.ftLastWriteTime.dwLowDateTime);
}

bool manifestRight() {
  auto text = readFile(nativeHostManifestPath());
  return text && *text == currentNativeHostManifest().value();
}

}  // namespace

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

namespace navo {

bool InstallProgram::hostRegistered() const { return manifestRight() && keyRight(kKeys[0]) && keyRight(kKeys[1]); }

void InstallProgram::ageRegistration() {
  {
    UniqueHandle f(CreateFileW(widen(nativeHostManifestPath()).c_str(), FILE_WRITE_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(f.valid());
    FILETIME old{};
    old.dwHighDateTime = 0x01c00000;  // in the 1990s
    ASSERT_TRUE(SetFileTime(f.get(), nullptr, nullptr, &old));
  }
  stamps_ = {mtimeOf(nativeHostManifestPath()), lastWrite(kKeys[0]), lastWrite(kKeys[1])};
}

bool InstallProgram::registrationUntouched() const {
  return std::vector<std::int64_t>{mtimeOf(nativeHostManifestPath()), lastWrite(kKeys[0]), lastWrite(kKeys[1])} ==
         stamps_;
}

void InstallProgram::spoilRegistration() {
  ASSERT_TRUE(writePrivateFile(nativeHostManifestPath(), "{\"name\": \"com.navohub.print\"}"));
  RegKey k;
  ASSERT_EQ(openUserKey(kKeys[1], KEY_SET_VALUE, k), ERROR_SUCCESS);
  ASSERT_EQ(setStringValue(k.get(), nullptr, L"C:\\elsewhere\\com.navohub.print.json"), ERROR_SUCCESS);
}

std::string InstallProgram::blockEdge() {
  // Lasting keys cannot be made under a volatile one.
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Edge\\NativeMessagingHosts");
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Google\\Chrome\\NativeMessagingHosts");
  RegKey k;
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Edge\\NativeMessagingHosts", 0, nullptr,
                            REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, k.out(), nullptr),
            ERROR_SUCCESS);
  return narrow(kKeys[1]);
}

bool InstallProgram::chromeRegistered() const { return manifestRight() && keyRight(kKeys[0]); }

bool InstallProgram::hostUnregistered() const {
  RegKey k;
  return !readFile(nativeHostManifestPath()) && openUserKey(kKeys[0], KEY_QUERY_VALUE, k) == ERROR_FILE_NOT_FOUND &&
         openUserKey(kKeys[1], KEY_QUERY_VALUE, k) == ERROR_FILE_NOT_FOUND;
}

std::string InstallProgram::startEntries() const {
  std::string out;
  PWSTR folder = nullptr;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Programs, 0, nullptr, &folder))) {
    if (GetFileAttributesW((std::wstring(folder) + L"\\Navo Print.lnk").c_str()) != INVALID_FILE_ATTRIBUTES)
      out += "shortcut; ";
    CoTaskMemFree(folder);
  }
  RegKey key;
  if (openUserKey(L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\NavoPrint", KEY_QUERY_VALUE, key) !=
      ERROR_SUCCESS)
    return out;
  for (const wchar_t* name : {L"DisplayName", L"DisplayVersion", L"Publisher", L"DisplayIcon", L"InstallLocation",
                              L"UninstallString"})
    out += narrow(name) + "=" + narrow(readStringValue(key.get(), name).value_or(L"(none)")) + "; ";
  for (const wchar_t* name : {L"NoModify", L"NoRepair", L"EstimatedSize"}) {
    DWORD v = 0, size = sizeof v, type = 0;
    const bool ok = RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size) ==
                        ERROR_SUCCESS && type == REG_DWORD;
    out += narrow(name) + "=" + (ok ? std::to_string(name[0] == L'E' ? (v > 1000) : v) : "(none)") + "; ";
  }
  return out;
}

std::string InstallProgram::startEntriesOf(const std::string& exe) const {
  return "shortcut; DisplayName=Navo Print; DisplayVersion=" + std::string(kVersion) +
         "; Publisher=" + kPublisher + "; DisplayIcon=" + exe + ",0; InstallLocation=" + parentPath(exe) +
         "; UninstallString=\"" + exe + "\" --uninstall; NoModify=1; NoRepair=1; EstimatedSize=1; ";
}

}  // namespace navo
