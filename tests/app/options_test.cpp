#include "app/options.h"

#include <gtest/gtest.h>

#include "app/entry.h"
#include "base/process.h"
#include "install/install.h"
#include "tests/support/testenv.h"

namespace navo {
namespace {

using Args = std::vector<std::string>;

TEST(Options, Syntax) {
  struct Case {
    Args args;
    ParseOutcome::Kind kind;
    bool background, noInstall;
    std::int64_t port;
    std::string config;
  } cases[] = {
      {{}, ParseOutcome::Run, false, false, defaultPort, ""},
      {{"-background"}, ParseOutcome::Run, true, false, defaultPort, ""},
      {{"--background"}, ParseOutcome::Run, true, false, defaultPort, ""},
      {{"-background=false", "-no-install=true"}, ParseOutcome::Run, false, true, defaultPort, ""},
      {{"-port=5000"}, ParseOutcome::Run, false, false, 5000, ""},
      {{"--port", "5001"}, ParseOutcome::Run, false, false, 5001, ""},
      {{"-config", "a b.json", "-port", "1"}, ParseOutcome::Run, false, false, 1, "a b.json"},
      {{"-config="}, ParseOutcome::Run, false, false, defaultPort, ""},
      // A boolean never takes the next argument: "false" ends the options.
      {{"-background", "false", "-port", "9"}, ParseOutcome::Run, true, false, defaultPort, ""},
      // Parsing stops at the first non-option and after a lone "--".
      {{"stray", "-nonsense"}, ParseOutcome::Run, false, false, defaultPort, ""},
      {{"-", "-nonsense"}, ParseOutcome::Run, false, false, defaultPort, ""},
      {{"-no-install", "--", "-nonsense"}, ParseOutcome::Run, false, true, defaultPort, ""},
      {{"-h"}, ParseOutcome::Help, false, false, defaultPort, ""},
      {{"--help"}, ParseOutcome::Help, false, false, defaultPort, ""},
      {{"-nonsense"}, ParseOutcome::Invalid, false, false, defaultPort, ""},
      {{"-native-host"}, ParseOutcome::Invalid, false, false, defaultPort, ""},
      {{"-port=abc"}, ParseOutcome::Invalid, false, false, defaultPort, ""},
      {{"-port", "12x"}, ParseOutcome::Invalid, false, false, defaultPort, ""},
      {{"-port"}, ParseOutcome::Invalid, false, false, defaultPort, ""},
      {{"-background=maybe"}, ParseOutcome::Invalid, false, false, defaultPort, ""},
      {{"---port=1"}, ParseOutcome::Invalid, false, false, defaultPort, ""},
      {{"-=1"}, ParseOutcome::Invalid, false, false, defaultPort, ""},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    const ParseOutcome got = parseOptions(c.args);
    EXPECT_EQ(got.kind, c.kind) << shown;
    if (c.kind == ParseOutcome::Invalid) {
      EXPECT_FALSE(got.error.empty()) << shown;
      continue;
    }
    EXPECT_EQ(got.options.background, c.background) << shown;
    EXPECT_EQ(got.options.noInstall, c.noInstall) << shown;
    EXPECT_EQ(got.options.port, c.port) << shown;
    EXPECT_EQ(got.options.config, c.config) << shown;
  }
}

TEST(Options, OneShotModes) {
  const ParseOutcome got = parseOptions({"-signer-info", "new.exe", "--update-check"});
  ASSERT_EQ(got.kind, ParseOutcome::Run);
  EXPECT_EQ(got.options.signerInfo, "new.exe");
  EXPECT_TRUE(got.options.updateCheck);
  EXPECT_EQ(parseOptions({"-signer-info"}).kind, ParseOutcome::Invalid);
}

TEST(Options, UsageListsEveryOptionWithHelpAndDefault) {
  const std::string usage = usageText();
  // The suite's builds pin no signer: the help says it is a development build.
  EXPECT_TRUE(usage.starts_with("Navo Print 1.2.0-dev\nUsage of navo-print:\n")) << usage;
  // The port's default as the program has it (never written out here).
  EXPECT_NE(usage.find("(default " + std::to_string(defaultPort) + ")"), std::string::npos) << usage;
  for (const char* want : {"-background", "-no-install", "-config string", "-port int", "-watch-dir string",
                           "start without opening the status page (used at sign-in)",
                           "-signer-info string\n    \tprint an exe's validated Authenticode chain, "
                           "the EKU to pin, and whether this build's pin accepts it; then exit\n",
                           "-update-check\n    \trun one auto-update check now (manifest, download, "
                           "SHA-256, signature, signer pin), print the result, and exit; never "
                           "installs anything\n"})
    EXPECT_NE(usage.find(want), std::string::npos) << want;
  // The install folder of this system, not the other one's.
  EXPECT_NE(usage.find(std::string("run in place; don't copy to ") + installFolderHint()), std::string::npos);
}

TEST(Options, WatchDirHelpNamesThisSystemsDefault) {
  const bool windows = std::string(osName()) == "windows";
  ScopedEnv drive("SystemDrive", "E:");
  ScopedEnv home("HOME", "/home/shop");
  const std::string want = windows ? "(testing; default E:\\Navo Invoices)"
                                   : "(testing; default /home/shop/Navo Invoices)";
  EXPECT_NE(usageText().find("folder to watch for scanned invoices " + want), std::string::npos)
      << usageText();
}

TEST(Entry, NativeHostStartIsRecognisedFromRawArguments) {
  EXPECT_TRUE(isNativeHostStart({"-unknown", "chrome-extension://abc/"}));
  EXPECT_TRUE(isNativeHostStart({"chrome-extension://"}));
  EXPECT_TRUE(isNativeHostStart({"--native-host"}));
  EXPECT_FALSE(isNativeHostStart({"-native-host"}));
  EXPECT_FALSE(isNativeHostStart({"chrome-extension:/"}));
  EXPECT_FALSE(isNativeHostStart({"x-chrome-extension://abc"}));
}

}  // namespace
}  // namespace navo
