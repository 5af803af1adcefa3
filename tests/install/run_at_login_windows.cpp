/*
 * Reads the current user's Run value for NavoPrint; a missing key or value gives an empty string.
 */
#include "base/registry_windows.h"
#include "tests/install/run_at_login.h"

namespace navo {

std::string runAtLoginCommand() {
  RegKey k;
  if (openUserKey(L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", KEY_QUERY_VALUE, k) != ERROR_SUCCESS)
    return "";
  return narrow(readStringValue(k.get(), L"NavoPrint").value_or(L""));
}

}  // namespace navo
