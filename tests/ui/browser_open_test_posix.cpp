// Which starts open the page in the browser. xdg-open, found on the PATH,
// is a stand-in here that notes what it was asked to open and which signals
// it started with blocked (none: the agent holds its quit signals for itself).
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/agent_process.h"

namespace navo {
namespace {

TEST(BrowserOpen, AStartAndASecondStartOpenThePageUnlessInTheBackground) {
  TestDir dir;
  const std::string opened = dir.file("opened.txt");
  ASSERT_TRUE(makePrivateDirs(dir.file("bin")));
  ASSERT_EQ(symlink(NAVO_OPENER_STANDIN, dir.file("bin/xdg-open").c_str()), 0);
  ScopedEnv path("PATH", dir.file("bin") + ":" + getEnv("PATH"));
  ScopedEnv note("NAVO_TEST_OPENED", opened);
  auto openedLines = [&] { return readFile(opened).value_or(""); };

  AgentProcess first(dir, "first");
  first.start({}, false);
  const std::string page = format("http://127.0.0.1:%d/ SigBlk:\t0000000000000000\n", first.port());
  ASSERT_TRUE(eventually([&] { return openedLines() == page; })) << openedLines();

  AgentProcess quiet(dir, "quiet");
  quiet.start({"-port", std::to_string(first.port())});
  EXPECT_EQ(quiet.waitExit(), 0);

  AgentProcess second(dir, "second");
  second.start({"-port", std::to_string(first.port())}, false);
  EXPECT_EQ(second.waitExit(), 0);
  EXPECT_TRUE(eventually([&] { return openedLines() == page + page; })) << openedLines();
}

}  // namespace
}  // namespace navo
