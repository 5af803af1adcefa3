// One extension-host session in this process: who may start it, where its
// settings and log are, and how the request loop ends.
#include <gtest/gtest.h>

#include "base/files.h"
#include "nativehost/frame.h"
#include "nativehost/nativehost.h"
#include "settings/config.h"
#include "tests/nativehost/memory_streams.h"
#include "tests/support/testdir.h"
#include "tests/support/testenv.h"

namespace navo {
namespace {

// The first ID this build allows, from the same build setting.
std::string allowedID() { return parseExtensionIDs(NAVO_TEST_EXTENSION_IDS).at(0); }

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(c - 'a' + 'A');
  return s;
}

TEST(ExtensionIDs, ValidEntriesKeptInOrder) {
  const std::string a(32, 'a'), p(32, 'p'), mixed = "abcdefghijklmnopabcdefghijklmnop";
  const struct {
    std::string list;
    std::vector<std::string> ids;
  } cases[] = {
      {"", {}},
      {a, {a}},
      {" " + p + " ,\t" + a + "\n", {p, a}},
      {mixed + "," + upper(mixed) + "," + std::string(32, 'q') + "," + std::string(31, 'a') + "," +
           std::string(33, 'a') + ",," + p,
       {mixed, p}},
      {"chrome-extension://" + a + "/", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseExtensionIDs(c.list), c.ids) << c.list;
  // The build's list is read the same way and allows at least one extension.
  EXPECT_EQ(allowedExtensionIDs(), parseExtensionIDs(NAVO_TEST_EXTENSION_IDS));
  EXPECT_FALSE(allowedExtensionIDs().empty());
}

TEST(OriginAllowed, ExactIDWithOrWithoutOneSlash) {
  const std::string a(32, 'a'), b = "bcdefghijklmnopabcdefghijklmnopa";
  const std::vector<std::string> ids = {a, b};
  const struct {
    std::string origin;
    bool allowed;
  } cases[] = {
      {"chrome-extension://" + a, true},
      {"chrome-extension://" + a + "/", true},
      {"chrome-extension://" + b + "/", true},
      {"chrome-extension://" + a + "//", false},
      {"chrome-extension://" + a + "/popup.html", false},
      {"chrome-extension://" + upper(a) + "/", false},
      {"chrome-extension://" + a.substr(1) + "/", false},
      {"chrome-extension://", false},
      {"chrome-extension:///", false},
      {"moz-extension://" + a + "/", false},
      {" chrome-extension://" + a + "/", false},
      {a, false},
  };
  for (const auto& c : cases) EXPECT_EQ(originAllowed(c.origin, ids), c.allowed) << c.origin;
  EXPECT_FALSE(originAllowed("chrome-extension://" + a + "/", {}));
  EXPECT_TRUE(originAllowed("chrome-extension://" + allowedID() + "/"));
}

TEST(NativeConfigPath, FirstSettingsOptionElseTheDataFolder) {
  TestDir dir;
  ScopedEnv local("LOCALAPPDATA", dir.path());
  ScopedEnv xdg("XDG_CONFIG_HOME", dir.path());
  const std::string fallback = joinPath(defaultDataDir(), "config.json");
  const struct {
    std::vector<std::string> args;
    std::string path;
  } cases[] = {
      {{}, fallback},
      {{"chrome-extension://x/", "--parent-window=0"}, fallback},
      {{"--config", "shop/config.json"}, absolutePath("shop/config.json")},
      {{"chrome-extension://x/", "--config=s.json"}, absolutePath("s.json")},
      {{"--config=one.json", "--config", "two.json"}, absolutePath("one.json")},
      {{"--config", "two.json", "--config=one.json"}, absolutePath("two.json")},
      {{"--config"}, fallback},
      {{"-config", "x.json", "-config=y.json", "--configs=z.json"}, fallback},
  };
  for (const auto& c : cases) EXPECT_EQ(nativeConfigPath(c.args), c.path) << testing::PrintToString(c.args);
  EXPECT_EQ(absolutePath("s.json"), joinPath(absolutePath("."), "s.json"));
}

class Session : public ::testing::Test {
 protected:
  Session()
      : config_(dir_.file("shop/config.json")),
        origin_("chrome-extension://" + allowedID() + "/"),
        local_("LOCALAPPDATA", dir_.file("local")),
        xdg_("XDG_CONFIG_HOME", dir_.file("xdg")) {}

  int run(const std::vector<std::string>& args, InputStream& in, OutputStream& out) {
    return runNativeHost(args, in, out);
  }
  std::vector<std::string> args() const { return {origin_, "--config", config_}; }
  std::string logText() const { return readFile(dir_.file("shop/native-host.log")).value_or(""); }
  bool logged(const std::string& line) const {
    return logText().find(" " + line + "\n") != std::string::npos;
  }

  TestDir dir_;
  std::string config_;
  std::string origin_;
  ScopedEnv local_, xdg_;
};

TEST_F(Session, StartWithoutAnOriginIsRefused) {
  MemoryInput in(frame(R"({"type":"status"})"));
  MemoryOutput out;
  EXPECT_EQ(run({"--native-host"}, in, out), 1);
  EXPECT_EQ(splitFrames(out.data),
            std::vector<std::string>{R"({"error":"Navo Print's sticker printing must be started by )"
                                     R"(the Navo Sticker extension.","ok":false})"});
  EXPECT_EQ(in.consumed(), 0u);
  // Settings folder and log by the data-folder rule, as the agent uses it.
  const std::string log = readFile(joinPath(defaultDataDir(), "native-host.log")).value_or("");
  EXPECT_NE(log.find(" native host 1.2.0 started for a test (--native-host)\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" native host: refused a start with no extension origin (release build)\n"),
            std::string::npos);
}

TEST_F(Session, UnknownExtensionIsRefused) {
  for (const std::string& origin :
       {"chrome-extension://" + upper(allowedID()) + "/", origin_ + "options.html"}) {
    MemoryInput in(frame(R"({"type":"status"})"));
    MemoryOutput out;
    EXPECT_EQ(run({origin, "--config", config_}, in, out), 1);
    EXPECT_EQ(splitFrames(out.data),
              std::vector<std::string>{R"({"error":"This extension isn't allowed to use Navo Print.","ok":false})"});
    EXPECT_TRUE(logged("native host 1.2.0 started for " + origin)) << logText();
    EXPECT_TRUE(logged("native host: refused " + origin + " (not an allowed extension)"));
  }
}

TEST_F(Session, AnswersInOrderUntilTheEndOfInput) {
  // Read three bytes at a time, so frames arrive in pieces.
  MemoryInput in(frame(R"({"type":"status","id":1})") + frame("") + frame(R"({"type":"Print","id":"b"})") +
                     frame(R"({"type":"status","id":2})") + std::string("\x07\0", 2),
                 3);
  MemoryOutput out;
  EXPECT_EQ(run({"--parent-window=0", origin_, "--config", config_}, in, out), 0);
  std::size_t leftover = 1;
  EXPECT_EQ(splitFrames(out.data, &leftover),
            (std::vector<std::string>{R"({"id":1,"ok":true,"printer":"","version":"1.2.0"})",
                                      R"({"error":"Navo Print couldn't read the request.","ok":false})",
                                      R"({"error":"Unknown request \"Print\".","id":"b","ok":false})",
                                      R"({"id":2,"ok":true,"printer":"","version":"1.2.0"})"}));
  EXPECT_EQ(leftover, 0u);
  EXPECT_TRUE(logged("native host 1.2.0 started for " + origin_)) << logText();
}

TEST_F(Session, OversizedRequestIsAnsweredAndEndsTheSession) {
  const std::string over(kMaxRequestBytes + 1, ' ');
  MemoryInput in(frame(R"({"type":"status"})") + frame(over) + frame(R"({"type":"status"})"));
  MemoryOutput out;
  EXPECT_EQ(run(args(), in, out), 0);
  const auto replies = splitFrames(out.data);
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[1], R"({"error":"request of 1048577 bytes is over the 1048576-byte limit","ok":false})");
  EXPECT_TRUE(logged("native host: request of 1048577 bytes is over the 1048576-byte limit")) << logText();
}

TEST_F(Session, FailedLengthReadIsAnsweredAndEndsTheSession) {
  MemoryInput in(frame(R"({"type":"status"})") + frame(R"({"type":"status"})"), SIZE_MAX, 23);
  MemoryOutput out;
  EXPECT_EQ(run(args(), in, out), 0);
  const auto replies = splitFrames(out.data);
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[1], R"({"error":"the pipe broke","ok":false})");
  EXPECT_TRUE(logged("native host: the pipe broke")) << logText();
}

TEST_F(Session, CutShortFramesEndQuietly) {
  for (const std::string& input : {std::string("\x02\0", 2), frame(R"({"type":"status"})").substr(0, 10)}) {
    MemoryInput in(input);
    MemoryOutput out;
    EXPECT_EQ(run(args(), in, out), 0);
    EXPECT_EQ(out.data, "");
  }
}

TEST_F(Session, FailedReplyWriteEndsWithCodeOne) {
  MemoryInput in(frame(R"({"type":"status"})") + frame(R"({"type":"status"})"));
  MemoryOutput out(0);
  EXPECT_EQ(run(args(), in, out), 1);
  EXPECT_TRUE(logged("native host: writing reply: the reader went away")) << logText();
  EXPECT_EQ(in.consumed(), frame(R"({"type":"status"})").size());
}

TEST_F(Session, PrinterChosenOnThePageIsSeenByTheRunningHost) {
  // One session: the settings change between two requests.
  ASSERT_TRUE(makePrivateDirs(parentPath(config_)));
  class Saving : public InputStream {
   public:
    Saving(std::string config) : config_(std::move(config)) {}
    Result<std::size_t> read(char* buf, std::size_t n) override {
      if (in_.consumed() == first_.size() && !saved_) {
        saved_ = true;
        configStore store(config_);
        TRY(store.Set(Config{.StickerPrinter = PrinterRef{"system", "Zebra", "", 0}}));
      }
      // The reader asks for exactly one prefix or one body at a time.
      return in_.read(buf, n);
    }
    std::string config_;
    std::string first_ = frame(R"({"type":"status"})");
    MemoryInput in_{first_ + first_};
    bool saved_ = false;
  } in(config_);
  MemoryOutput out;
  EXPECT_EQ(run(args(), in, out), 0);
  EXPECT_EQ(splitFrames(out.data), (std::vector<std::string>{R"({"ok":true,"printer":"","version":"1.2.0"})",
                                                             R"({"ok":true,"printer":"Zebra","version":"1.2.0"})"}));
}

}  // namespace
}  // namespace navo
