// Which starts open the page in the browser. xdg-open, found on the PATH,
// is a stand-in here that notes what it was asked to open and which signals
// it started with blocked (none: the agent holds its quit signals for itself).
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/agent_process.h"

namespace navo {
namespace {

// xdg-open on the PATH is the stand-in, noting into `opened`.
class BrowserOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(makePrivateDirs(dir.file("bin")));
    ASSERT_EQ(symlink(NAVO_OPENER_STANDIN, dir.file("bin/xdg-open").c_str()), 0);
  }
  std::string openedLines() const { return readFile(opened).value_or(""); }

  TestDir dir;
  const std::string opened = dir.file("opened.txt");
  ScopedEnv path{"PATH", dir.file("bin") + ":" + getEnv("PATH")};
  ScopedEnv note{"NAVO_TEST_OPENED", opened};
};

TEST_F(BrowserOpen, AStartAndASecondStartOpenThePageUnlessInTheBackground) {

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

TEST_F(BrowserOpen, ThePageOpensTheAgentsFoldersInTheFileManager) {
  AgentProcess agent(dir);
  agent.start();
  const std::string body = "{\"folder\":\"data\"}";
  const RawReply data = agent.ask("POST", "/api/open-folder", body);
  EXPECT_EQ(data.status, 200) << data.body;
  EXPECT_TRUE(eventually([&] { return startsWith(openedLines(), dir.file("agent") + " "); }))
      << openedLines();

  // Nothing filed yet: no Sent folder to show, said in words.
  const RawReply sent = agent.ask("POST", "/api/open-folder", "{\"folder\":\"sent\"}");
  EXPECT_EQ(sent.status, 404);
  EXPECT_NE(sent.body.find("there is no Sent folder"), std::string::npos) << sent.body;
  ASSERT_TRUE(makeDirs(joinPath(agent.invoices(), "Failed")));
  EXPECT_EQ(agent.ask("POST", "/api/open-folder", "{\"folder\":\"failed\"}").status, 200);
  EXPECT_TRUE(eventually([&] { return openedLines().find("/Invoices/Failed ") != std::string::npos; }));
  for (const char* bad : {"{\"folder\":\"..\"}", "{\"folder\":\"/etc\"}", "{}", "nonsense"})
    EXPECT_EQ(agent.ask("POST", "/api/open-folder", bad).status, 400) << bad;
  // Only the page may ask.
  EXPECT_EQ(agent.askWith("POST", "/api/open-folder", {{"Host", format("127.0.0.1:%d", agent.port())}}, body).status,
            403);
}

}  // namespace
}  // namespace navo
