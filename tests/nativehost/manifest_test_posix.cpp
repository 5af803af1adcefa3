/*
 * Checks registration where each browser reads its manifest from a folder of its own under
 * XDG_CONFIG_HOME. One call must serve all three folders, and a failure in one must not undo the
 * others.
 */
#include <gtest/gtest.h>

#include "base/files.h"
#include "nativehost/manifest.h"
#include "tests/support/private_user.h"

namespace navo {
namespace {

// XDG_CONFIG_HOME must be set before this is called, as its value is used without a check.
std::string manifestOf(const std::string& browser) {
  return joinPath(joinPath(joinPath(getenv("XDG_CONFIG_HOME"), browser), "NativeMessagingHosts"),
                  "com.navohub.print.json");
}

TEST_F(PrivateUser, EveryBrowserFolderGetsTheManifest) {
  ASSERT_TRUE(registerNativeHost());
  const std::string want = currentNativeHostManifest().value();
  for (const char* browser : {"google-chrome", "chromium", "microsoft-edge"})
    EXPECT_EQ(readFile(manifestOf(browser)).value(), want) << browser;
  EXPECT_EQ(nativeHostManifestPath(), manifestOf("google-chrome"));
  unregisterNativeHost();
  for (const char* browser : {"google-chrome", "chromium", "microsoft-edge"})
    EXPECT_TRUE(isNotFound(readFile(manifestOf(browser)).error())) << browser;
}

TEST_F(PrivateUser, AFolderThatCannotBeMadeIsNamedAndTheEarlierOnesStay) {
  const std::string edge = joinPath(getenv("XDG_CONFIG_HOME"), "microsoft-edge");
  ASSERT_TRUE(makePrivateDirs(getenv("XDG_CONFIG_HOME")));
  // A plain file now stands where the Edge folder should be, so no folder can be made below it.
  // Its parent had to exist first.
  ASSERT_TRUE(writePrivateFile(edge, "not a folder"));
  auto r = registerNativeHost();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message().rfind("registering the Navo Sticker host (" + joinPath(edge, "NativeMessagingHosts") +
                                          "): ",
                                      0),
            0u)
      << r.error().message();
  // There is no rollback: the manifests already written stay usable although the call as a whole
  // reports an error.
  EXPECT_TRUE(readFile(manifestOf("google-chrome")));
  EXPECT_TRUE(readFile(manifestOf("chromium")));
}

}  // namespace
}  // namespace navo
