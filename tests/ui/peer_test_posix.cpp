// Who holds the far end of an accepted loopback connection: this user's
// program, another user's (the tests run as root and act as user 65534),
// or no program any more.
#include "ui/peer.h"

#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/sink_socket.h"

namespace navo {
namespace {

using namespace std::chrono_literals;

class ConnectionOwner : public ::testing::Test {
 protected:
  void SetUp() override {
    auto l = sinksock::listenLoopback(0);
    ASSERT_TRUE(l) << l.error().message();
    listener = *l;
  }
  void TearDown() override { sinksock::closeSocket(listener); }
  // The server's end of the next connection.
  sinksock::Socket accepted() {
    EXPECT_FALSE(sinksock::readable({listener}, 10s).empty());
    return sinksock::acceptOne(listener);
  }
  sinksock::Socket listener = sinksock::invalid;
};

TEST_F(ConnectionOwner, OursIsSelfAndOneNoProgramHoldsIsUnknown) {
  auto client = sinksock::connectLoopback(sinksock::localPort(listener));
  ASSERT_TRUE(client);
  const sinksock::Socket server = accepted();
  EXPECT_EQ(connectionOwner(server).kind, PeerOwner::self) << connectionOwner(server).detail;
  // Closed by its program: the far end still waits out its close, held by none.
  sinksock::closeSocket(*client);
  const PeerOwner gone = connectionOwner(server);
  EXPECT_EQ(gone.kind, PeerOwner::unknown);
  EXPECT_EQ(gone.detail, "the connection is held by no program any more");
  sinksock::closeSocket(server);
}

TEST_F(ConnectionOwner, AnotherUsersIsOtherWithItsUid) {
  if (geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  int hold[2];
  ASSERT_EQ(pipe(hold), 0);
  const int port = sinksock::localPort(listener);
  const pid_t pid = fork();
  if (pid == 0) {  // connects as user 65534 and keeps the connection until the pipe closes
    close(hold[1]);
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) _exit(4);
    char byte;
    (void)read(hold[0], &byte, 1);
    _exit(0);
  }
  close(hold[0]);
  const sinksock::Socket server = accepted();
  const PeerOwner owner = connectionOwner(server);
  EXPECT_EQ(owner.kind, PeerOwner::other);
  EXPECT_EQ(owner.detail, "uid 65534");
  close(hold[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  sinksock::closeSocket(server);
}

}  // namespace
}  // namespace navo
