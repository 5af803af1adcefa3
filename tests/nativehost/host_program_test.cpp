// The built program as a browser runs it: navo-print started with the
// extension's origin, frames over real pipes, and its exit code.
#include <gtest/gtest.h>

#include "base/files.h"
#include "nativehost/frame.h"
#include "nativehost/nativehost.h"
#include "settings/config.h"
#include "tests/nativehost/memory_streams.h"
#include "nativehost/reply.h"
#include "tests/support/pipe_process.h"
#include "tests/support/tcp_sink.h"
#include "tests/support/testdir.h"
#include "tests/support/testenv.h"

namespace navo {
namespace {

// Gives each test its own folder, settings path and extension origin, and starts the built program
// through run(). The settings file is not created here, so a test that needs a printer has to
// store one first.
class HostProgram : public ::testing::Test {
 protected:
  // The origin uses the first ID of the built-in test list; at(0) throws if that list yields no
  // valid ID, so the tests cannot go on with an empty origin.
  HostProgram()
      : origin_("chrome-extension://" + parseExtensionIDs(NAVO_TEST_EXTENSION_IDS).at(0) + "/"),
        config_(dir_.file("config.json")),
        // Whatever a run falls back to stays inside the test folder.
        local_("LOCALAPPDATA", dir_.file("local")),
        xdg_("XDG_CONFIG_HOME", dir_.file("xdg")) {}

  // Runs the host; the output must be whole frames and nothing else.
  std::vector<std::string> run(const std::vector<std::string>& args, std::string_view input,
                               int wantExit, const std::string& cwd = "") {
    auto r = runWithPipes(buildPath(NAVO_PRINT_EXE), args, input, {.cwd = cwd});
    EXPECT_TRUE(r) << r.error().message();
    // A failed start has been recorded by the line above. A fatal assertion cannot be used in a
    // function that returns a value, so the test goes on with an empty list.
    if (!r) return {};
    EXPECT_EQ(r->exitCode, wantExit);
    std::size_t leftover = 0;
    // splitFrames stops at the first incomplete frame and reports what remains, so a stray line of
    // text on standard output shows up as leftover bytes or as a wrong frame.
    auto frames = splitFrames(r->output, &leftover);
    EXPECT_EQ(leftover, 0u) << "stray bytes on standard output";
    return frames;
  }
  std::vector<std::string> args() const { return {origin_, "--config", config_}; }

  // The order of these members matters: they are built in the order declared here, and config_,
  // local_ and xdg_ all take their paths from dir_. On the way out the folder goes last.
  TestDir dir_;
  std::string origin_;
  std::string config_;
  ScopedEnv local_, xdg_;
};

// The printer is empty because no settings have been stored. The replies are compared as whole
// strings, so members must be sorted and a request without an id must get a reply without one.
const char* kStatus = R"({"ok":true,"printer":"","version":"1.2.0"})";
const char* kCouldntRead = R"({"error":"Navo Print couldn't read the request.","ok":false})";

TEST_F(HostProgram, FramesUpToTheLimit) {
  // A status request padded to exactly 1 MiB, then one a byte longer.
  std::string exact = R"({"type":"status","id":1,"pad":")";
  // The 2 leaves room for the closing quote and brace, so the finished request is exactly 1048576
  // bytes.
  exact += std::string(kMaxRequestBytes - exact.size() - 2, 'x') + "\"}";
  ASSERT_EQ(exact.size(), kMaxRequestBytes);
  // A space after the closing brace is still valid JSON, so only the size can be the reason for
  // refusing this one.
  const std::string over = exact + " ";
  // Three requests go in but two replies come out. The body of the oversized frame is left unread,
  // so the start of the next frame is lost and the session has to end after the error reply. It
  // still ends with code 0.
  const auto replies = run(args(), frame(exact) + frame(over) + frame(R"({"type":"status"})"), 0);
  EXPECT_EQ(replies, (std::vector<std::string>{
                         R"({"id":1,"ok":true,"printer":"","version":"1.2.0"})",
                         R"({"error":"request of 1048577 bytes is over the 1048576-byte limit","ok":false})"}));
  const std::string log = readFile(dir_.file("native-host.log")).value_or("");
  EXPECT_NE(log.find(" native host: request of 1048577 bytes is over the 1048576-byte limit\n"),
            std::string::npos)
      << log;
}

// Input that ends before a frame, inside the prefix or inside the body is a normal end: no reply
// and code 0. The last case keeps 9 bytes, the prefix and 5 bytes of the body.
TEST_F(HostProgram, EndsOfInput) {
  EXPECT_EQ(run(args(), "", 0), std::vector<std::string>{});
  EXPECT_EQ(run(args(), std::string("\x02\0", 2), 0), std::vector<std::string>{});
  EXPECT_EQ(run(args(), frame(R"({"type":"status"})").substr(0, 9), 0), std::vector<std::string>{});
}

// An empty body, an array, text that is not JSON and a type that is not a string each get one
// error reply, and the next frame is still read. White space before the object is accepted.
TEST_F(HostProgram, EmptyAndMalformedRequestsKeepTheSessionGoing) {
  const auto replies = run(args(),
                           frame("") + frame("[1]") + frame("hello") + frame(R"({"type":7})") +
                               frame("\n {\"type\":\"status\"}"),
                           0);
  EXPECT_EQ(replies, (std::vector<std::string>{kCouldntRead, kCouldntRead, kCouldntRead, kCouldntRead, kStatus}));
}

TEST_F(HostProgram, RefusedStarts) {
  const std::string id = parseExtensionIDs(NAVO_TEST_EXTENSION_IDS).at(0);
  std::string upper = id;
  // Works only for lower-case letters, which is all that an extension ID consists of.
  for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
  const std::string notAllowed = R"({"error":"This extension isn't allowed to use Navo Print.","ok":false})";
  // The origin must match exactly: upper-case letters in the ID or a path after it are refused.
  // Each refused start still sends one framed reply, so the browser has something to show, and
  // then exits with code 1 without answering the status request.
  const struct {
    std::vector<std::string> args;
    std::string reply;
  } cases[] = {
      {{"--native-host"},
       R"({"error":"Navo Print's sticker printing must be started by the Navo Sticker extension.","ok":false})"},
      {{"chrome-extension://" + upper + "/", "--config", config_}, notAllowed},
      {{"chrome-extension://" + id + "/popup.html", "--config", config_}, notAllowed},
  };
  for (const auto& c : cases)
    EXPECT_EQ(run(c.args, frame(R"({"type":"status"})"), 1), std::vector<std::string>{c.reply})
        << testing::PrintToString(c.args);
  // Without a settings option the data folder is the agent's.
  const std::string log = readFile(joinPath(defaultDataDir(), "native-host.log")).value_or("");
  EXPECT_NE(log.find(" native host: refused a start with no extension origin (release build)\n"),
            std::string::npos)
      << log;
}

// The origin is found by its form and not by its position, here behind an unknown option. Browsers
// may add arguments of their own, such as the parent window on Windows.
TEST_F(HostProgram, BrowserArgumentsAroundTheOriginAreIgnored) {
  EXPECT_EQ(run({"--unknown-option", origin_, "--parent-window=0", "--config", config_},
                frame(R"({"type":"status"})"), 0),
            std::vector<std::string>{kStatus});
}

TEST_F(HostProgram, ReaderThatWentAwayEndsWithCodeOne) {
  // A browser gone before the reply: a failed write, not a death by signal.
  auto r = runWithPipes(buildPath(NAVO_PRINT_EXE), args(), frame(R"({"type":"status"})"), {.closeOutput = true});
  // This test calls runWithPipes itself, since run() has no way to close the output early.
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->exitCode, 1);
  const std::string log = readFile(dir_.file("native-host.log")).value_or("");
  // The search stops after the colon because the rest is the system's own error text, which
  // differs between platforms.
  EXPECT_NE(log.find(" native host: writing reply: writing standard output: "), std::string::npos) << log;
}

TEST_F(HostProgram, RelativeSettingsPath) {
  // The store writes through the full path while the program gets a relative one and starts in the
  // test folder. It finds the printer name only if the path is resolved against its working
  // directory. The log is then expected beside the settings file, in shop.
  configStore store(dir_.file("shop/config.json"));
  ASSERT_TRUE(store.Set(Config{.StickerPrinter = PrinterRef{"system", "Label Zebra", "", 0}}));
  EXPECT_EQ(run({origin_, "--config", "shop/config.json"}, frame(R"({"type":"status","id":"s"})"), 0, dir_.path()),
            std::vector<std::string>{R"({"id":"s","ok":true,"printer":"Label Zebra","version":"1.2.0"})"});
  const std::string log = readFile(dir_.file("shop/native-host.log")).value_or("");
  EXPECT_NE(log.find(" native host 1.2.0 started for " + origin_ + "\n"), std::string::npos) << log;
}

TEST_F(HostProgram, PrintsOnANetworkStickerPrinter) {
  auto sink = TcpSink::start();
  ASSERT_TRUE(sink) << sink.error().message();
  const int port = (*sink)->port();
  configStore store(config_);
  ASSERT_TRUE(store.Set(Config{.StickerPrinter = PrinterRef{"network", "", "127.0.0.1", port}}));
  const std::string name = "127.0.0.1:" + std::to_string(port) + " (network)";
  // The dash is outside ASCII and takes three bytes in UTF-8, so the test also shows that the text
  // reaches the printer unchanged and that the log counts bytes, not characters.
  const std::string label = "^XA^CI28^FO24,40^A0N,40,40^FDOil change — next at 5,000 km^FS^XZ";

  // The label is sent with white space around it, which must be gone when it arrives: both the
  // payload and the logged size are compared with the bare label.
  const auto replies = run(args(), frame(json{{"type", "print"}, {"id", 1}, {"zpl", "\r\n  " + label + " \n"}}.dump()), 0);
  // The id is written as 1.0 because numbers in a reply are doubles; it is encoded as 1, the form
  // the request used.
  EXPECT_EQ(replies, std::vector<std::string>{encodeReply(Reply{{"ok", true}, {"printer", name}, {"id", 1.0}})});
  EXPECT_EQ((*sink)->waitForPayloads(1, std::chrono::seconds(10)), std::vector<std::string>{label});
  const std::string log = readFile(dir_.file("native-host.log")).value_or("");
  EXPECT_NE(log.find(format(" sticker printed on %s (%d bytes)\n", name, label.size())), std::string::npos) << log;
}

TEST_F(HostProgram, FailedPrintNamesThePrinter) {
  int port = 0;
  {
    // A port that just stopped listening: the connection is refused.
    auto sink = TcpSink::start();
    ASSERT_TRUE(sink) << sink.error().message();
    port = (*sink)->port();
  }
  configStore store(config_);
  ASSERT_TRUE(store.Set(Config{.StickerPrinter = PrinterRef{"network", "", "127.0.0.1", port}}));
  const std::string name = "127.0.0.1:" + std::to_string(port) + " (network)";

  // A print that fails is reported in the reply and does not end the program with an error, so the
  // exit code stays 0.
  const auto replies = run(args(), frame(R"({"type":"print","id":"f","zpl":"^XA^XZ"})"), 0);
  ASSERT_EQ(replies.size(), 1u);
  const json reply = json::parse(replies[0]);
  EXPECT_EQ(reply["ok"], false);
  EXPECT_EQ(reply["id"], "f");
  EXPECT_EQ(reply["printer"], name);
  const std::string error = reply.value("error", "");
  // rfind with position 0 can only match at the start, so this is a test for the prefix. What
  // follows is the system's reason and is left open.
  EXPECT_EQ(error.rfind(format("couldn't reach the printer at 127.0.0.1:%d: ", port), 0), 0u) << error;
  const std::string log = readFile(dir_.file("native-host.log")).value_or("");
  // The log must carry the very text that went into the reply.
  EXPECT_NE(log.find(format(" sticker print on %s failed: %s\n", name, error)), std::string::npos) << log;
}

}  // namespace
}  // namespace navo
