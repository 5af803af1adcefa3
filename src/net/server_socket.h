// The few socket calls of the HTTP servers' connection loop, one file per
// platform (httplib gives the socket type).
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>

#include <httplib.h>

namespace navo::serversock {

// Waits up to `ms` for the socket to be readable (or writable): 1 when it
// is, 0 on time-out, -1 on error.
int pollSocket(socket_t s, bool forWrite, int ms);
// Bytes received (0 at the peer's end) or -1.
long recvSome(socket_t s, char* p, std::size_t n);
// Bytes sent or -1; never raises SIGPIPE.
long sendSome(socket_t s, const char* p, std::size_t n);
// True when the peer has closed its end or the connection broke; data
// waiting to be read is not an end.
bool peerClosed(socket_t s);
void peerAddress(socket_t s, std::string& ip, int& port);
void localAddress(socket_t s, std::string& ip, int& port);
// Sends small writes at once (a reply's headers and body go out separately).
void setNoDelay(socket_t s);
// Options for a listener that no other socket may share while it is open:
// SO_REUSEADDR on POSIX (rebinding over old connections only), none on
// Windows (where SO_REUSEADDR would let another socket take the port).
// Never SO_REUSEPORT, which would let a second copy listen beside it.
void soleListener(socket_t s);
// What a failed accept means for the listener: a passing failure (the
// client reset its pending connection, a signal) is retried at once; only
// a fatal one (the listener itself is no socket, or not listening) ends the
// accept loop; any other (a shortage of descriptors or buffers, a code this
// system has not told us of) is retried after a short pause.
enum class AcceptFailure { passing, pause, fatal };
// The next pending connection, not inherited by started programs;
// INVALID_SOCKET with `failure` (and the cause in lastSocketError()) when
// there was none.
socket_t acceptSocket(socket_t listener, AcceptFailure& failure);
// What a failed accept's code (errno on POSIX, WSAGetLastError() on
// Windows) means, by this system's own table.
AcceptFailure acceptFailureOf(int code);
// `code` read against one system's lists of passing and fatal codes.
AcceptFailure acceptFailureOf(int code, std::initializer_list<int> passing, std::initializer_list<int> fatal);
// The last socket call's failure as text.
std::string lastSocketError();
void shutdownSocket(socket_t s);
void closeSocket(socket_t s);
// How long the accept loop waits at a time before it looks at its stop flag.
// On POSIX a shutdown of the listener ends the wait, so it waits for good
// (-1) and an idle agent is never woken; Windows has no such wake, so there
// it looks every 50 ms.
extern const int kListenerWaitMs;

}  // namespace navo::serversock
