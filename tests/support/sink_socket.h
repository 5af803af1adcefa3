// The few listening-socket calls the TCP sink needs, per system.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace navo::sinksock {

using Socket = std::intptr_t;
inline constexpr Socket invalid = -1;

// A socket listening on 127.0.0.1 at `port` (0: ephemeral).
Result<Socket> listenLoopback(int port);
int localPort(Socket s);
// The positions in `socks` that have something to read (or have ended),
// waiting at most `timeout` for the first.
std::vector<std::size_t> readable(const std::vector<Socket>& socks, std::chrono::milliseconds timeout);
Socket acceptOne(Socket listener);
// Bytes read; 0 at the end of the stream; below 0 on error.
long receive(Socket s, char* buf, std::size_t n);
void closeSocket(Socket s);
// Closes with a reset (RST) instead of an orderly end.
void resetSocket(Socket s);
// Ends our sending (the peer reads the end of the stream) and keeps reading.
void endSending(Socket s);

// The client side, for tests that speak raw HTTP: a connection to
// 127.0.0.1:port, and sending all of `data` (false when it broke).
Result<Socket> connectLoopback(int port);
bool sendAll(Socket s, std::string_view data);
// A socket bound to 127.0.0.1:port that never listens: the port is taken
// but nothing answers there. 0: a free port (read it with localPort).
Result<Socket> bindLoopback(int port);

}  // namespace navo::sinksock
