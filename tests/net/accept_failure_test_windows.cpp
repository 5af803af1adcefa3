// What a failed accept means on Windows, by Winsock's own codes (it never
// sets errno): a client's reset of a pending connection and the like are
// retried at once, a shortage after a pause, and only a listener that is no
// listener ends the loop.
#include <winsock2.h>

#include <gtest/gtest.h>

#include "net/server_socket.h"

namespace navo {
namespace {

using serversock::AcceptFailure;

TEST(AcceptFailure, WinsockCodesReadAsTheLoopNeeds) {
  struct Case {
    const char* name;
    int code;
    AcceptFailure means;
  };
  const Case cases[] = {
      {"WSAECONNRESET", WSAECONNRESET, AcceptFailure::passing},
      {"WSAEINTR", WSAEINTR, AcceptFailure::passing},
      {"WSAEWOULDBLOCK", WSAEWOULDBLOCK, AcceptFailure::passing},
      {"WSAEINPROGRESS", WSAEINPROGRESS, AcceptFailure::passing},
      {"WSAEMFILE", WSAEMFILE, AcceptFailure::pause},
      {"WSAENOBUFS", WSAENOBUFS, AcceptFailure::pause},
      {"WSAENETDOWN", WSAENETDOWN, AcceptFailure::pause},
      {"a code not named", 12345, AcceptFailure::pause},
      // errno's codes mean nothing here: its EINVAL (22) is not WSAEINVAL (10022).
      {"errno's EINVAL", 22, AcceptFailure::pause},
      {"WSAENOTSOCK", WSAENOTSOCK, AcceptFailure::fatal},
      {"WSAEINVAL", WSAEINVAL, AcceptFailure::fatal},
      {"WSAEOPNOTSUPP", WSAEOPNOTSUPP, AcceptFailure::fatal},
      {"WSANOTINITIALISED", WSANOTINITIALISED, AcceptFailure::fatal},
      {"WSAEFAULT", WSAEFAULT, AcceptFailure::fatal},
  };
  for (const Case& c : cases) EXPECT_EQ(serversock::acceptFailureOf(c.code), c.means) << c.name;
}

}  // namespace
}  // namespace navo
