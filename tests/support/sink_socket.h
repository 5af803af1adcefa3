// The few listening-socket calls the TCP sink needs, per system.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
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

}  // namespace navo::sinksock
