#include "settings/config.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/files.h"
#include "base/process.h"
#include "tests/support/testdir.h"
#include "tests/support/testenv.h"

namespace navo {
namespace {

TEST(Config, FileFormIsExact) {
  Config c;
  c.BaseURL = "https://hub.example";
  c.Token = "tok";
  c.AgentID = 42;
  c.ShopName = "Jo's Garage";
  c.WatchOff = true;
  c.StickerPrinter = PrinterRef{"network", "", "192.168.1.50", 9100};
  EXPECT_EQ(encodeConfig(c),
            "{\n"
            "  \"base_url\": \"https://hub.example\",\n"
            "  \"token\": \"tok\",\n"
            "  \"agent_id\": 42,\n"
            "  \"shop_name\": \"Jo's Garage\",\n"
            "  \"watch_off\": true,\n"
            "  \"sticker_printer\": {\n"
            "    \"kind\": \"network\",\n"
            "    \"host\": \"192.168.1.50\",\n"
            "    \"port\": 9100\n"
            "  }\n"
            "}");
  EXPECT_EQ(encodeConfig(Config{}), "{}");
  Config unpaired;
  unpaired.BaseURL = "https://hub.example";
  EXPECT_EQ(encodeConfig(unpaired), "{\n  \"base_url\": \"https://hub.example\"\n}");
}

TEST(Config, DecodeReadsWhatEncodeWritesAndIgnoresUnknownKeys) {
  Config c;
  c.BaseURL = "http://10.0.0.2:8080";
  c.Token = "t";
  c.AgentID = -7;
  c.WatchDir = "D:\\Scans";
  c.StickerPrinter = PrinterRef{"system", "Zebra \xE2\x86\x92 1", "", 0};
  c.PrinterStatus = false;
  EXPECT_EQ(decodeConfig(encodeConfig(c)).value(), c);
  // The printer's state is asked unless the settings say otherwise.
  EXPECT_TRUE(decodeConfig("{}")->PrinterStatus);
  EXPECT_NE(encodeConfig(c).find("\"printer_status\": false"), std::string::npos);

  auto extra = decodeConfig(R"({"token":"t","future":{"x":1},"sticker_printer":null})");
  ASSERT_TRUE(extra);
  EXPECT_FALSE(extra->Paired());  // a token without an address is not paired
  EXPECT_FALSE(extra->StickerPrinter);
  EXPECT_FALSE(decodeConfig(R"({"agent_id":"seven"})"));
  EXPECT_FALSE(decodeConfig("[1]"));
  // Zeros that a power cut left at the end are no part of the settings;
  // anything after a NUL byte is not passed over.
  EXPECT_EQ(decodeConfig(encodeConfig(c) + std::string(512, '\0')).value(), c);
  EXPECT_FALSE(decodeConfig(encodeConfig(c) + std::string(1, '\0') + "{}"));
}

TEST(ConfigStore, LoadCases) {
  TestDir dir;
  // No file: empty and unpaired; the first save creates folder and file.
  const std::string fresh = dir.file("new/sub/config.json");
  auto store = loadConfig(fresh);
  ASSERT_TRUE(store);
  EXPECT_EQ((*store)->Get(), Config{});
  Config c;
  c.BaseURL = "https://h";
  ASSERT_TRUE((*store)->Set(c));
  EXPECT_EQ(readFile(fresh).value(), "{\n  \"base_url\": \"https://h\"\n}");
  EXPECT_TRUE(isNotFound(readFile(fresh + ".tmp").error()));

  // Only base_url (as left by unpairing): not paired, address kept.
  auto again = loadConfig(fresh);
  EXPECT_EQ((*again)->Get().BaseURL, "https://h");
  EXPECT_FALSE((*again)->Get().Paired());

  // Invalid JSON: starts empty, the file stays until the next save.
  const std::string bad = dir.file("bad.json");
  ASSERT_TRUE(writeFileAtomic(bad, "{not json"));
  auto fromBad = loadConfig(bad);
  ASSERT_TRUE(fromBad);
  EXPECT_EQ((*fromBad)->Get(), Config{});
  EXPECT_EQ(readFile(bad).value(), "{not json");

  // Valid settings padded past 1 MiB are not read at all; one that just
  // fits is.
  for (std::size_t size : {std::size_t{2} << 20, kMaxConfigSize}) {
    const std::string text = R"({"base_url":"https://h","token":"t"})";
    const std::string big = dir.file("big.json");
    ASSERT_TRUE(writeFileAtomic(big, text + std::string(size - text.size(), ' ')));
    auto fromBig = loadConfig(big);
    ASSERT_TRUE(fromBig);
    EXPECT_EQ((*fromBig)->Get().Paired(), size == kMaxConfigSize) << size;
  }
}

TEST(ConfigStore, UnreadableFileStopsLoading) {
  TestDir dir;
  // A folder where the file should be cannot be read as a file on any OS.
  const std::string path = dir.file("config.json");
  ASSERT_TRUE(makePrivateDirs(path));
  auto store = loadConfig(path);
  ASSERT_FALSE(store);
  EXPECT_FALSE(store.error().message().empty());
}

TEST(ConfigStore, FailedSaveKeepsMemoryAndOldFile) {
  TestDir dir;
  const std::string path = dir.file("config.json");
  auto store = std::move(loadConfig(path).value());
  Config c;
  c.BaseURL = "https://old";
  ASSERT_TRUE(store->Set(c));
  ASSERT_TRUE(makePrivateDirs(path + ".tmp"));  // the temporary name is taken
  c.BaseURL = "https://new";
  EXPECT_FALSE(store->Set(c));
  EXPECT_EQ(store->Get().BaseURL, "https://new");
  EXPECT_EQ(readFile(path).value(), "{\n  \"base_url\": \"https://old\"\n}");
}

TEST(ConfigStore, UpdatesOfDifferentFieldsNeverLoseEachOther) {
  TestDir dir;
  auto store = std::move(loadConfig(dir.file("config.json")).value());
  std::thread a([&] {
    for (int i = 0; i < 50; ++i)
      (void)store->Update([&](Config& c) { c.AgentID = i + 1; });
  });
  std::thread b([&] {
    for (int i = 0; i < 50; ++i)
      (void)store->Update([&](Config& c) { c.ShopName = "shop " + std::to_string(i + 1); });
  });
  a.join();
  b.join();
  auto reread = loadConfig(dir.file("config.json"));
  EXPECT_EQ((*reread)->Get().AgentID, 50);
  EXPECT_EQ((*reread)->Get().ShopName, "shop 50");
}

TEST(DataDir, RuleOrder) {
  const std::string sep = joinPath("a", "b").substr(1, 1);
  {
    ScopedEnv local("LOCALAPPDATA", "C:" + sep + "Users" + sep + "jo" + sep + "AppData" + sep + "Local");
    EXPECT_EQ(defaultDataDir(), "C:" + sep + "Users" + sep + "jo" + sep + "AppData" + sep + "Local" +
                                    sep + "NavoPrint");
  }
  ScopedEnv noLocal("LOCALAPPDATA", std::nullopt);
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", joinPath("x", "cfg"));
    EXPECT_EQ(defaultDataDir(), joinPath(joinPath("x", "cfg"), "navo-print"));
    // The installed program file lives in the data folder.
    EXPECT_EQ(installedExePath(), joinPath(defaultDataDir(), std::string("navo-print") + exeSuffix()));
  }
  ScopedEnv noXdg("XDG_CONFIG_HOME", "");
  ScopedEnv home("HOME", joinPath("h", "jo"));
  ScopedEnv profile("USERPROFILE", joinPath("h", "jo"));
  EXPECT_EQ(defaultDataDir(), joinPath(joinPath(joinPath("h", "jo"), ".config"), "navo-print"));
}

}  // namespace
}  // namespace navo
