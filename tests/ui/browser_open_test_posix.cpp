// Which starts open the page in the browser: xdg-open, found on the PATH,
// is a stand-in here that notes what it was asked to open, and which signals
// it started with blocked (none: the agent holds its quit signals for itself).
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/support/agent_process.h"

namespace navo {
namespace {

TEST(BrowserOpen, AStartAndASecondStartOpenThePageUnlessInTheBackground) {
  TestDir dir;
  const std::string opened = dir.file("opened.txt");
  const std::string opener = dir.file("bin/xdg-open");
  ASSERT_TRUE(makePrivateDirs(dir.file("bin")));
  const std::string masks = dir.file("masks.txt");
  ASSERT_TRUE(writePrivateFile(opener, "#!/bin/sh\ngrep SigBlk /proc/$$/status >> \"" + masks + "\"\necho \"$@\" >> \"" +
                                           opened + "\"\n"));
  ASSERT_EQ(chmod(opener.c_str(), 0700), 0);
  ScopedEnv path("PATH", dir.file("bin") + ":" + getEnv("PATH"));
  auto openedLines = [&] { return readFile(opened).value_or(""); };

  AgentProcess first(dir, "first");
  first.start({}, false);
  const std::string page = format("http://127.0.0.1:%d/\n", first.port());
  ASSERT_TRUE(eventually([&] { return openedLines() == page; })) << openedLines();

  AgentProcess quiet(dir, "quiet");
  quiet.start({"-port", std::to_string(first.port())});
  EXPECT_EQ(quiet.waitExit(), 0);

  AgentProcess second(dir, "second");
  second.start({"-port", std::to_string(first.port())}, false);
  EXPECT_EQ(second.waitExit(), 0);
  EXPECT_TRUE(eventually([&] { return openedLines() == page + page; })) << openedLines();
  EXPECT_EQ(readFile(masks).value_or(""), "SigBlk:\t0000000000000000\nSigBlk:\t0000000000000000\n");
}

}  // namespace
}  // namespace navo
