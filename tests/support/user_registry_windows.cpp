// A scratch HKEY_CURRENT_USER through RegOverridePredefKey.
#include <atomic>
#include <cstdlib>

#include "base/win.h"
#include "tests/support/user_registry.h"

namespace navo {

ScopedUserRegistry::ScopedUserRegistry() {
  static std::atomic<int> n{0};
  path_ = "Software\\NavoPrintTests\\" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(n++);
  HKEY k = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, widen(path_).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                      nullptr) != ERROR_SUCCESS ||
      RegOverridePredefKey(HKEY_CURRENT_USER, k) != ERROR_SUCCESS)
    std::abort();  // a test that would touch the real keys must not run
  key_ = k;
}

ScopedUserRegistry::~ScopedUserRegistry() {
  RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
  HKEY k = static_cast<HKEY>(key_);
  RegDeleteTreeW(k, nullptr);
  RegCloseKey(k);
  RegDeleteKeyW(HKEY_CURRENT_USER, widen(path_).c_str());
}

}  // namespace navo
