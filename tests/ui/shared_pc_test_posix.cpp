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

// Connects as the other user and sends a request: true when any byte of a
// reply came back.
bool answeredAsOtherUser(int port, const std::string& request) {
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
