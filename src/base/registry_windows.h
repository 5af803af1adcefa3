// Per-user registry keys for the Windows-only code: an owning key handle and
// the few moves the program makes on string values. Status codes are the
// Win32 ones; systemMessage() gives their text.
#pragma once

#include <optional>
#include <string>

#include "base/win.h"

namespace navo {

class RegKey {
 public:
  RegKey() = default;
  RegKey(RegKey&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
  RegKey& operator=(RegKey&& o) noexcept {
    if (this != &o) {
      close();
      h_ = o.h_;
      o.h_ = nullptr;
    }
    return *this;
  }
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  ~RegKey() { close(); }

  HKEY get() const { return h_; }
  HKEY* out() {
    close();
    return &h_;
  }
  void close() {
    if (h_) RegCloseKey(h_);
    h_ = nullptr;
  }

 private:
  HKEY h_ = nullptr;
};

// RegCreateKeyExW under HKEY_CURRENT_USER: creates the key or opens it.
LSTATUS createUserKey(const std::wstring& path, REGSAM access, RegKey& key);
// RegOpenKeyExW under HKEY_CURRENT_USER.
LSTATUS openUserKey(const std::wstring& path, REGSAM access, RegKey& key);

// The REG_SZ value (null name: the key's default value); nothing when it is
// missing, of another type or unreadable.
std::optional<std::wstring> readStringValue(HKEY key, const wchar_t* name);
LSTATUS setStringValue(HKEY key, const wchar_t* name, const std::wstring& value);

}  // namespace navo
