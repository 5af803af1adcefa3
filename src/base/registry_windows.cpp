// The registry moves of registry_windows.h.
#include "base/registry_windows.h"

namespace navo {

LSTATUS createUserKey(const std::wstring& path, REGSAM access, RegKey& key) {
  return RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                         nullptr, key.out(), nullptr);
}

LSTATUS openUserKey(const std::wstring& path, REGSAM access, RegKey& key) {
  return RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, access, key.out());
}

std::optional<std::wstring> readStringValue(HKEY key, const wchar_t* name) {
  DWORD type = 0, bytes = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_SZ)
    return std::nullopt;
  std::wstring buf(bytes / sizeof(wchar_t) + 1, L'\0');
  DWORD size = static_cast<DWORD>(buf.size() * sizeof(wchar_t));
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size) !=
          ERROR_SUCCESS ||
      type != REG_SZ)
    return std::nullopt;
  buf.resize(size / sizeof(wchar_t));
  // The stored data may or may not end in its terminator.
  while (!buf.empty() && buf.back() == L'\0') buf.pop_back();
  return buf;
}

LSTATUS setStringValue(HKEY key, const wchar_t* name, const std::wstring& value) {
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

}  // namespace navo
