// The few socket calls the simulator's connection loop needs, one file per
// platform (httplib gives the socket type).
#pragma once

#include <cstddef>
#include <string>

#include <httplib.h>

namespace navo::hubsim_detail {

// Waits up to `ms` for the socket to be readable (or writable): 1 when it
// is, 0 on time-out, -1 on error.
int pollSocket(socket_t s, bool forWrite, int ms);
// Bytes received (0 at the peer's end) or -1.
long recvSome(socket_t s, char* p, std::size_t n);
// Bytes sent or -1; never raises SIGPIPE.
long sendSome(socket_t s, const char* p, std::size_t n);
void peerAddress(socket_t s, std::string& ip, int& port);
void localAddress(socket_t s, std::string& ip, int& port);
// Sends small writes at once (a reply's headers and body go out separately).
void setNoDelay(socket_t s);
void shutdownSocket(socket_t s);
void closeSocket(socket_t s);

}  // namespace navo::hubsim_detail
