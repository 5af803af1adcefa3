/*
 * Checks the manifest that tells a browser which program to start and which extensions may start
 * it. The first test compares the built text as a whole; the others register and unregister
 * through the real functions and look at the file left on disk. Registering is expected to be
 * repeatable: it leaves a correct file alone and replaces one that differs.
 */
#include "nativehost/manifest.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/files.h"
#include "tests/support/private_user.h"
#include "nativehost/nativehost.h"
#include "settings/config.h"
#include "settings/logging.h"

namespace navo {
namespace {

TEST(NativeHostManifest, BuildText) {
  const std::string ok = "abcdefghijklmnopabcdefghijklmnop";
  const std::string ok2 = "pppppppppppppppppppppppppppppppp";
  // Only two of the five IDs are usable. The others are in upper case, too short, or 33 letters
  // long, and are left out without an error. Those kept stay in their given order, and the
  // backslashes of the path are doubled for JSON.
  auto text = buildNativeHostManifest("C:\\Users\\jo\\AppData\\Local\\NavoPrint\\navo-print.exe",
                                      {ok, "ABCDEFGHIJKLMNOPABCDEFGHIJKLMNOP", "short", ok + "a", ok2});
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "{\n"
            "  \"name\": \"com.navohub.print\",\n"
            "  \"description\": \"Navo Print: prints Navo Sticker labels on this PC's label printer\",\n"
            "  \"path\": \"C:\\\\Users\\\\jo\\\\AppData\\\\Local\\\\NavoPrint\\\\navo-print.exe\",\n"
            "  \"type\": \"stdio\",\n"
            "  \"allowed_origins\": [\n"
            "    \"chrome-extension://abcdefghijklmnopabcdefghijklmnop/\",\n"
            "    \"chrome-extension://pppppppppppppppppppppppppppppppp/\"\n"
            "  ]\n"
            "}");
  EXPECT_EQ(buildNativeHostManifest("", {ok}).error().message(), "no exe path for the native host manifest");
  // A q lies outside the letters a to p that an ID may use. With no valid ID left the build fails,
  // so no manifest with an empty list of origins is made.
  EXPECT_EQ(buildNativeHostManifest("/x", {"q" + ok.substr(1), ""}).error().message(),
            "no valid extension IDs for the native host manifest");
}

using std::filesystem::file_time_type;

file_time_type mtime(const std::string& path) { return std::filesystem::last_write_time(toPath(path)); }

TEST_F(PrivateUser, WritesOnlyWhatDiffers) {
  const std::string path = nativeHostManifestPath();
  const std::string want = currentNativeHostManifest().value();
  ASSERT_TRUE(registerNativeHost());
  EXPECT_EQ(readFile(path).value(), want);

  // Unchanged: the file is not rewritten (an old time stays old).
  // Whole seconds: every file system keeps those.
  const auto old = std::chrono::time_point_cast<std::chrono::seconds>(file_time_type::clock::now()) -
                   std::chrono::hours(24 * 400);
  // Set 400 days back, the time would visibly jump if the file were written again, even with the
  // same content.
  std::filesystem::last_write_time(toPath(path), old);
  ASSERT_TRUE(registerNativeHost());
  EXPECT_EQ(mtime(path), old);

  // Edited by hand, with a leftover ".tmp" of an interrupted write: put right.
  ASSERT_TRUE(writePrivateFile(path, "{\"name\": \"com.navohub.print\"}"));
  ASSERT_TRUE(writePrivateFile(path + ".tmp", "half"));
  ASSERT_TRUE(registerNativeHost());
  EXPECT_EQ(readFile(path).value(), want);
  // The leftover must not block the new write or survive it.
  EXPECT_TRUE(isNotFound(readFile(path + ".tmp").error()));
}

TEST_F(PrivateUser, UnregisterRemovesTheManifestAndIsQuietWhenNothingIsThere) {
  const std::string log = file("unregister.log");
  setupLogging(log);
  ASSERT_TRUE(registerNativeHost());
  unregisterNativeHost();
  EXPECT_TRUE(isNotFound(readFile(nativeHostManifestPath()).error()));
  unregisterNativeHost();
  auto lines = readFile(log);
  // A log that was never created counts the same as an empty one. It is read at the end, so
  // registering and both removals must all have been silent.
  EXPECT_EQ(lines ? *lines : "", "");
}

}  // namespace
}  // namespace navo
