#include <cstdlib>
#include <ctime>

#include "base/win.h"
#include "tests/support/testenv.h"

namespace navo {

void setTestEnv(const std::string& name, const std::optional<std::string>& value) {
  // Both the C runtime's copy (TZ) and the process environment (our getEnv).
  _putenv_s(name.c_str(), value ? value->c_str() : "");
  SetEnvironmentVariableW(widen(name).c_str(), value ? widen(*value).c_str() : nullptr);
}

void resetTimeZone() { _tzset(); }

bool underWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace navo
