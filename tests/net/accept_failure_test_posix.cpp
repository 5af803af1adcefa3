// What a failed accept means on POSIX: a passing failure is retried at
// once, a shortage after a pause, and only a listener that is no listener
// ends the loop.
#include <cerrno>

#include <gtest/gtest.h>

#include "net/server_socket.h"

namespace navo {
namespace {

using serversock::AcceptFailure;

TEST(AcceptFailure, PosixCodesReadAsTheLoopNeeds) {
  struct Case {
    const char* name;
    int code;
    AcceptFailure means;
  };
  const Case cases[] = {
      {"EINTR", EINTR, AcceptFailure::passing},
      {"EAGAIN", EAGAIN, AcceptFailure::passing},
      {"EWOULDBLOCK", EWOULDBLOCK, AcceptFailure::passing},
      {"ECONNABORTED", ECONNABORTED, AcceptFailure::passing},
      {"EPROTO", EPROTO, AcceptFailure::passing},
      {"EPERM", EPERM, AcceptFailure::passing},
      {"EMFILE", EMFILE, AcceptFailure::pause},
      {"ENFILE", ENFILE, AcceptFailure::pause},
      {"ENOBUFS", ENOBUFS, AcceptFailure::pause},
      {"ENOMEM", ENOMEM, AcceptFailure::pause},
      {"a code not named", 12345, AcceptFailure::pause},
      {"EBADF", EBADF, AcceptFailure::fatal},
      {"ENOTSOCK", ENOTSOCK, AcceptFailure::fatal},
      {"EINVAL", EINVAL, AcceptFailure::fatal},
      {"EOPNOTSUPP", EOPNOTSUPP, AcceptFailure::fatal},
      {"EFAULT", EFAULT, AcceptFailure::fatal},
  };
  for (const Case& c : cases) EXPECT_EQ(serversock::acceptFailureOf(c.code), c.means) << c.name;
}

}  // namespace
}  // namespace navo
