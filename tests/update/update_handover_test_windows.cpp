// The installed copy's update task, whole: a newer release signed by the
// pinned signer is found on the test host, downloaded, checked and started,
// and takes over from the running copy through the install path, also
// while the extension host runs the installed file. In a Wine
// prefix of its own: it installs, and trusts the test root.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "base/crypto.h"
#include "base/files.h"
#include "base/json.h"
#include "base/process.h"
#include "install/install.h"
#include "nativehost/nativehost.h"
#include "settings/config.h"
#include "tests/support/browser_host.h"
#include "tests/support/end_program.h"
#include "tests/support/eventually.h"
#include "tests/support/pipe_process.h"
#include "tests/support/tcp_sink.h"
#include "tests/support/testdir.h"
#include "tests/support/testenv.h"
#include "tests/update/update_host.h"

namespace navo {
namespace {

std::string signedFile(const std::string& name) { return buildPath(NAVO_SIGNED_DIR "/" + name); }

// The version that the local page on `port` reports; empty while nothing serves.
std::string servedVersion(int port) {
  HttpRequest req;
  req.url = "http://127.0.0.1:" + std::to_string(port) + "/api/status";
  req.timeout = std::chrono::seconds(5);
  auto r = newHttpClient()->send(Context::background(), req);
  if (!r || r->status != 200) return "";
  auto doc = parseJSON(r->body);
  if (!doc || !doc->is_object() || !doc->contains("version") || !(*doc)["version"].is_string()) return "";
  return (*doc)["version"].get<std::string>();
}

TEST(UpdateHandover, TheInstalledCopyUpdatesItselfToTheNewerRelease) {
  trustTestRoot();
  UpdateHost host(NAVO_SIGNED_DIR);
  ASSERT_TRUE(host.ok()) << host.error();
  // This test's own manifest, beside the files that the other update tests serve.
  ScopedEnv manifestURL("NAVO_TEST_MANIFEST_URL", host.url("/handover/latest.json"));
  const std::string next = readFile(signedFile("next.exe")).value_or("");
  ASSERT_FALSE(next.empty());
  ASSERT_TRUE(makePrivateDirs(signedFile("handover")));
  ASSERT_TRUE(writePrivateFile(signedFile("handover/latest.json"),
                               R"({"version": "1.2.1", "url": ")" + host.url("/next.exe") + R"(", "sha256": ")" +
                                   hexLower(sha256(next)) + R"("})"));

  // Alone, and while the browser runs the installed file as the extension
  // host (whose running image can't be written over).
  for (const bool withHost : {false, true}) {
    SCOPED_TRACE(withHost ? "with the extension host running" : "alone");
    TestDir dir;
    ScopedEnv local("LOCALAPPDATA", dir.file("local"));
    // Release 1.2.0, signed by the pinned signer, as the installed copy.
    ASSERT_TRUE(makePrivateDirs(defaultDataDir()));
    ASSERT_TRUE(copyFile(signedFile("good.exe"), installedExePath()));
    auto probe = TcpSink::start();
    ASSERT_TRUE(probe);
    const int port = (*probe)->port();
    probe->reset();
    std::optional<BrowserHost> sticker;
    if (withHost) {
      const std::string origin = "chrome-extension://" + allowedExtensionIDs().at(0) + "/";
      sticker.emplace(installedExePath(), origin);
      ASSERT_TRUE(eventually(
          [&] {
            return readFile(joinPath(defaultDataDir(), "native-host.log")).value_or("").find("started for " + origin) !=
                   std::string::npos;
          },
          std::chrono::seconds(30), std::chrono::milliseconds(50)));
    }
    auto old = startProcess(installedExePath(), {"-background", "-port", std::to_string(port)});
    ASSERT_TRUE(old);
    struct EndCopies {
      ~EndCopies() { endProgramsAt(installedExePath()); }
    } endCopies;

    const std::string logPath = joinPath(defaultDataDir(), "navo-print.log");
    ASSERT_TRUE(eventually([&] { return servedVersion(port) == "1.2.1"; }, std::chrono::seconds(60),
                           std::chrono::milliseconds(100)))
        << readFile(logPath).value_or("(no log)");
    // The old copy was asked to quit and did.
    auto code = old->wait();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(readFile(installedExePath()).value_or(""), next);
    const std::string log = readFile(logPath).value_or("");
    for (const std::string& line : std::vector<std::string>{"Navo Print 1.2.0 starting", "auto-update: verified new version launched",
          "installed " + installedExePath() + " (version 1.2.1)", "Navo Print 1.2.1 starting"})
      EXPECT_NE(log.find(line), std::string::npos) << "no \"" << line << "\" in the log:\n" << log;
    EXPECT_FALSE(readFile(installedExePath() + ".new"));
    if (sticker) {
      // The host ran the old image all along and ends when the browser lets go.
      auto ran = sticker->finish();
      ASSERT_TRUE(ran);
      EXPECT_EQ(ran->exitCode, 0);
      EXPECT_EQ(ran->output.substr(4), R"({"id":1,"ok":true,"printer":"","version":"1.2.0"})");
    }
    EXPECT_EQ(endProgramsAt(installedExePath()), 1);
  }
  const auto asked = host.requests();
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "/next.exe"), 2);
}

// A genuine older build started by hand (or handed over by an updater that
// was fooled) doesn't replace a newer installed copy; for support, the
// option does.
TEST(UpdateHandover, AnOlderBuildDoesNotReplaceANewerInstalledCopy) {
  TestDir dir;
  ScopedEnv local("LOCALAPPDATA", dir.file("local"));
  ASSERT_TRUE(makePrivateDirs(defaultDataDir()));
  const std::string next = readFile(signedFile("next.exe")).value_or("");
  ASSERT_FALSE(next.empty());
  ASSERT_TRUE(copyFile(signedFile("next.exe"), installedExePath()));
  struct EndCopies {
    ~EndCopies() { endProgramsAt(installedExePath()); }
  } endCopies;
  auto probe = TcpSink::start();
  ASSERT_TRUE(probe);
  const std::string port = std::to_string((*probe)->port());
  probe->reset();
  const std::string logPath = joinPath(defaultDataDir(), "navo-print.log");

  auto older = startProcess(signedFile("good.exe"), {"-background", "-port", port});
  ASSERT_TRUE(older);
  EXPECT_EQ(older->wait().value_or(-1), 1);
  EXPECT_EQ(readFile(installedExePath()).value_or(""), next);
  const std::string refused =
      "install: version 1.2.1.0 is installed, newer than this one (1.2.0); start this one with -allow-downgrade "
      "to replace it";
  EXPECT_NE(readFile(logPath).value_or("").find(refused), std::string::npos) << readFile(logPath).value_or("");

  auto allowed = startProcess(signedFile("good.exe"), {"-background", "-port", port, "-allow-downgrade"});
  ASSERT_TRUE(allowed);
  EXPECT_EQ(allowed->wait().value_or(-1), 0);
  EXPECT_EQ(readFile(installedExePath()).value_or(""), readFile(signedFile("good.exe")).value_or("-"));
  EXPECT_NE(readFile(logPath).value_or("").find("replacing the installed version 1.2.1.0 with the older 1.2.0 "
                                                "(-allow-downgrade)"),
            std::string::npos);
}

}  // namespace
}  // namespace navo
