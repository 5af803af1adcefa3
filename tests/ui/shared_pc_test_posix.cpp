// On a PC shared by several users, another user's programs can't reach this
// user's agent, and a start over another user's agent says so. The tests run
// as root and act as user 65534 (nobody).
#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/agent_process.h"

namespace navo {
namespace {

constexpr uid_t kOther = 65534;

enum class Then { readReply, reset };

// Connects as the other user and sends a request, then reads or resets the
// connection at once (SO_LINGER 0): true when any byte of a reply came back.
bool answeredAsOtherUser(int port, const std::string& request, Then then = Then::readReply) {
  const pid_t pid = fork();
  if (pid == 0) {  // only async-signal-safe calls from here on
    if (setgroups(0, nullptr) != 0 || setgid(kOther) != 0 || setuid(kOther) != 0) _exit(3);
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) _exit(4);
    (void)send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    if (then == Then::reset) {
      const linger hard{1, 0};
      (void)setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      _exit(close(fd) == 0 ? 0 : 5);
    }
    char byte;
    _exit(recv(fd, &byte, 1, 0) > 0 ? 1 : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1) << status;
  return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

class SharedPC : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  }
  TestDir dir;
};

TEST_F(SharedPC, AnotherUsersConnectionIsClosedUnread) {
  AgentProcess agent(dir);
  agent.start();
  const std::string request = rawRequest("GET", "/api/status", agent.pageHeaders("GET"));
  EXPECT_FALSE(answeredAsOtherUser(agent.port(), request));
  EXPECT_FALSE(answeredAsOtherUser(agent.port(), request));
  EXPECT_EQ(agent.ask("GET", "/api/status").status, 200);
  const std::string log = agent.log();
  const std::string line = "local page: refused a connection from another user of this PC (uid 65534)";
  const auto first = log.find(line);
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(line, first + 1), std::string::npos) << "logged at most once a minute:\n" << log;
}

// A request sent and the connection reset at once leaves the request in the
// queue but no peer whose owner could be read; it must change nothing.
TEST_F(SharedPC, ARequestWhoseConnectionWasResetChangesNothing) {
  struct Case {
    std::string method, path, body;
    AgentProcess::Headers extra;
  } cases[] = {
      {"POST", "/api/watch", R"({"on":true})"},
      {"POST", "/api/sticker-printer", R"({"kind":"network","host":"203.0.113.9","port":9100})"},
      {"POST", "/api/sticker-printer/test", ""},
      {"POST", "/api/pair", R"({"base":"http://127.0.0.1:9","code":"123456"})"},
      {"POST", "/api/unpair", ""},
      {"POST", "/api/uninstall", ""},
      {"POST", "/quit", "", {{"X-NavoPrint", kQuitMarker}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TestDir here;
    AgentProcess agent(here);
    agent.start();
    ASSERT_EQ(agent.ask("POST", "/api/watch", R"({"on":false})").status, 200);
    const std::string settings = readFile(agent.configPath()).value_or("");
    const std::string logBefore = agent.log();
    AgentProcess::Headers headers = agent.pageHeaders(c.method);
    headers.insert(headers.end(), c.extra.begin(), c.extra.end());
    EXPECT_FALSE(answeredAsOtherUser(agent.port(), rawRequest(c.method, c.path, headers, c.body), Then::reset));
    // Usually the reset wins and the owner can't be read; on a slow machine the
    // lookup may still find the other user first. Either way it is refused unread.
    const std::string refused = "local page: refused a connection ";
    ASSERT_TRUE(eventually([&] { return agent.log().find(refused) != std::string::npos; })) << agent.log();
    EXPECT_EQ(agent.ask("GET", "/api/status").status, 200);
    EXPECT_FALSE(agent.exited());
    EXPECT_EQ(readFile(agent.configPath()).value_or(""), settings);
    const std::string log = agent.log();
    ASSERT_EQ(log.compare(0, logBefore.size(), logBefore), 0);
    const std::string added = log.substr(logBefore.size());
    EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 1) << added;
    EXPECT_NE(added.find(refused), std::string::npos) << added;
  }
}

TEST_F(SharedPC, AStartOverAnotherUsersAgentSaysSo) {
  const std::string folder = dir.file("other");
  ASSERT_TRUE(makePrivateDirs(folder));
  ASSERT_EQ(chown(folder.c_str(), kOther, kOther), 0);
  AgentProcess other(dir, "other");
  other.start({}, true, {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  ASSERT_NE(other.port(), 0) << other.log();

  AgentProcess mine(dir, "mine");
  mine.start({"-port", std::to_string(other.port())});
  EXPECT_EQ(mine.waitExit(), 1);
  EXPECT_EQ(mine.messages(), format("Navo Print couldn't start: port %d is in use by another user of this PC, "
                                    "who may be running Navo Print. Only one person at a time can run it here.\n",
                                    other.port()));
  EXPECT_FALSE(other.exited());
}

}  // namespace
}  // namespace navo
