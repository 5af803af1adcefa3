/*
 * Checks registration on Windows, where one manifest file serves both browsers and a registry key
 * for each holds its path as the default value. The helpers read those values and the keys' write
 * times, which lets the tests tell an untouched key from one set again to the same path.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "base/files.h"
#include "base/registry_windows.h"
#include "nativehost/manifest.h"
#include "tests/support/private_user.h"

namespace navo {
namespace {

const std::wstring kChrome = L"Software\\Google\\Chrome\\NativeMessagingHosts\\com.navohub.print";
const std::wstring kEdge = L"Software\\Microsoft\\Edge\\NativeMessagingHosts\\com.navohub.print";

// A null name stands for the key's default value. A key that cannot be opened gives no value.
std::optional<std::wstring> defaultValue(const std::wstring& key) {
  RegKey k;
  if (openUserKey(key, KEY_QUERY_VALUE, k) != ERROR_SUCCESS) return std::nullopt;
  return readStringValue(k.get(), nullptr);
}

// Returns 0 when the key cannot be opened or queried.
std::uint64_t lastWrite(const std::wstring& key) {
  RegKey k;
  FILETIME t{};
  if (openUserKey(key, KEY_QUERY_VALUE, k) != ERROR_SUCCESS ||
      RegQueryInfoKeyW(k.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, &t) != ERROR_SUCCESS)
    return 0;
  // The high half is widened to 64 bits before the shift, since shifting a 32-bit value by 32 is
  // undefined.
  return (std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime;
}

// The system clock moves in steps, so a rewrite right after the first write could carry the same
// time. This loops until the clock is strictly later, giving up its time slice between looks.
void waitForClockPast(std::uint64_t t) {
  for (;;) {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    if (((std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime) > t) return;
    SwitchToThread();
  }
}

TEST_F(PrivateUser, BothKeysNameTheManifestAndAreReset) {
  const std::wstring manifest = widen(nativeHostManifestPath());
  EXPECT_EQ(nativeHostManifestPath(), joinPath(defaultDataDir(), "com.navohub.print.json"));
  ASSERT_TRUE(registerNativeHost());
  EXPECT_EQ(defaultValue(kChrome), manifest);
  EXPECT_EQ(defaultValue(kEdge), manifest);
  // Unchanged: no value is set again, so the keys keep their write times.
  const std::uint64_t chromeWritten = lastWrite(kChrome), edgeWritten = lastWrite(kEdge);
  // Two failed reads would both give 0 and make the comparison below pass for nothing.
  ASSERT_NE(chromeWritten, 0u);
  waitForClockPast(std::max(chromeWritten, edgeWritten));  // so that a rewrite would show
  ASSERT_TRUE(registerNativeHost());
  EXPECT_EQ(lastWrite(kChrome), chromeWritten);
  EXPECT_EQ(lastWrite(kEdge), edgeWritten);

  {  // a key pointing elsewhere is put right
    RegKey k;
    ASSERT_EQ(openUserKey(kEdge, KEY_SET_VALUE, k), ERROR_SUCCESS);
    ASSERT_EQ(setStringValue(k.get(), nullptr, L"C:\\elsewhere.json"), ERROR_SUCCESS);
  }
  ASSERT_TRUE(registerNativeHost());
  EXPECT_EQ(defaultValue(kEdge), manifest);
  // The other half of the proof: a value that really is set again does change the write time.
  EXPECT_NE(lastWrite(kEdge), edgeWritten);

  unregisterNativeHost();
  EXPECT_FALSE(defaultValue(kChrome));
  EXPECT_FALSE(defaultValue(kEdge));
  RegKey gone;
  // The key itself must be gone; the checks above would also pass if only its value had been
  // deleted.
  EXPECT_EQ(openUserKey(kChrome, KEY_QUERY_VALUE, gone), ERROR_FILE_NOT_FOUND);
}

TEST_F(PrivateUser, AFailingEdgeKeyKeepsChromeAndIsNamed) {
  // Lasting keys cannot be made under a volatile one: the Edge key fails.
  RegKey grandparent, parent;
  ASSERT_EQ(createUserKey(L"Software\\Microsoft\\Edge", KEY_ALL_ACCESS, grandparent), ERROR_SUCCESS);
  // REG_OPTION_VOLATILE is what makes the later step fail, because Windows refuses a lasting
  // subkey below such a key.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Edge\\NativeMessagingHosts", 0, nullptr,
                            REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, parent.out(), nullptr),
            ERROR_SUCCESS);
  auto r = registerNativeHost();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message().rfind(
                "registering the Navo Sticker host (Software\\Microsoft\\Edge\\NativeMessagingHosts\\"
                "com.navohub.print): ",
                0),
            0u)
      << r.error().message();
  // The Chrome key keeps its value despite the error for Edge.
  EXPECT_EQ(defaultValue(kChrome), widen(nativeHostManifestPath()));
}

}  // namespace
}  // namespace navo
