// The Start menu shortcut and the Apps & features entry on Windows, both
// per user: "Navo Print.lnk" in the user's Start menu programs folder
// (IShellLinkW) and the key HKCU\...\Uninstall\NavoPrint.
#include "base/win.h"

#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "base/files.h"
#include "base/registry_windows.h"
#include "base/version.h"
#include "install/install_os.h"
#include "settings/logging.h"

namespace navo {
namespace {

const wchar_t* const kUninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\NavoPrint";

// "Navo Print.lnk" in the user's Start menu programs; empty when the system
// cannot name the folder.
std::wstring shortcutPath() {
  PWSTR folder = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_Programs, KF_FLAG_CREATE, nullptr, &folder))) return {};
  std::wstring path = std::wstring(folder) + L"\\Navo Print.lnk";
  CoTaskMemFree(folder);
  return path;
}

template <class T>
struct ComPtr {
  T* p = nullptr;
  ~ComPtr() {
    if (p) p->Release();
  }
};

// COM for this thread for as long as it lives, when it was not set up yet.
struct ComScope {
  HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ~ComScope() {
    if (SUCCEEDED(hr)) CoUninitialize();
  }
};

Result<> writeShortcut(const std::wstring& path, const std::wstring& exe) {
  ComScope com;
  ComPtr<IShellLinkW> link;
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link.p));
  if (SUCCEEDED(hr)) hr = link.p->SetPath(exe.c_str());
  if (SUCCEEDED(hr)) hr = link.p->SetWorkingDirectory(widen(parentPath(narrow(exe))).c_str());
  if (SUCCEEDED(hr)) hr = link.p->SetDescription(L"Navo Print: status and settings");
  if (SUCCEEDED(hr)) hr = link.p->SetIconLocation(exe.c_str(), 0);
  ComPtr<IPersistFile> file;
  if (SUCCEEDED(hr)) hr = link.p->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file.p));
  if (SUCCEEDED(hr)) hr = file.p->Save(path.c_str(), TRUE);
  if (FAILED(hr)) return failf("writing %s: %s", narrow(path), systemMessage(static_cast<DWORD>(hr)));
  return {};
}

LSTATUS setDword(HKEY key, const wchar_t* name, DWORD value) {
  return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

// The values Apps & features shows and runs.
Result<> writeAppsEntry(const std::wstring& exe) {
  RegKey key;
  LSTATUS st = createUserKey(kUninstallKey, KEY_SET_VALUE, key);
  WIN32_FILE_ATTRIBUTE_DATA attrs{};
  const DWORD kib = GetFileAttributesExW(exe.c_str(), GetFileExInfoStandard, &attrs)
                        ? static_cast<DWORD>((static_cast<ULONGLONG>(attrs.nFileSizeHigh) << 32 | attrs.nFileSizeLow) / 1024)
                        : 0;
  const std::pair<const wchar_t*, std::wstring> texts[] = {
      {L"DisplayName", L"Navo Print"},
      {L"DisplayVersion", widen(kVersion)},
      {L"Publisher", widen(kPublisher)},
      {L"DisplayIcon", exe + L",0"},
      {L"InstallLocation", widen(parentPath(narrow(exe)))},
      {L"UninstallString", L"\"" + exe + L"\" --uninstall"},
  };
  for (const auto& [name, value] : texts)
    if (st == ERROR_SUCCESS) st = setStringValue(key.get(), name, value);
  if (st == ERROR_SUCCESS) st = setDword(key.get(), L"EstimatedSize", kib);
  if (st == ERROR_SUCCESS) st = setDword(key.get(), L"NoModify", 1);
  if (st == ERROR_SUCCESS) st = setDword(key.get(), L"NoRepair", 1);
  if (st != ERROR_SUCCESS) return failf("writing the Apps entry: %s", systemMessage(st));
  return {};
}

}  // namespace

Result<> addStartEntries(const std::string& exePath) {
  const std::wstring exe = widen(exePath);
  TRY(writeAppsEntry(exe));
  const std::wstring link = shortcutPath();
  if (link.empty()) return fail("the Start menu folder has no path");
  // An existing shortcut stays as it is: the user may have pinned it.
  if (GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES) return {};
  return writeShortcut(link, exe);
}

void removeStartEntries() {
  const LSTATUS st = RegDeleteTreeW(HKEY_CURRENT_USER, kUninstallKey);
  if (st != ERROR_SUCCESS && st != ERROR_FILE_NOT_FOUND) logf("removing the Apps entry: %v", systemMessage(st));
  const std::wstring link = shortcutPath();
  if (!link.empty() && !DeleteFileW(link.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
    logf("removing the Start menu shortcut: %v", systemMessage(GetLastError()));
}

}  // namespace navo
