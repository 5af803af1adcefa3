// Raw HTTP/1.1 for whole-program tests: a request sent exactly as written
// (any Host, no Host, odd methods), and the reply as it came, read until the
// server closes the connection.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace navo {

struct RawReply {
  int status = 0;  // 0: the connection closed without a reply
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // everything after the first reply's head
  std::string raw;   // every byte that came

  // The first header of that name (any case); empty when absent.
  std::string header(std::string_view name) const;
  bool has(std::string_view name) const;
};

// A request with "Connection: close" and, when there is a body (or always
// for POST), its Content-Length. `headers` go first, in order.
std::string rawRequest(std::string_view method, std::string_view target,
                       const std::vector<std::pair<std::string, std::string>>& headers,
                       std::string_view body = {});

// Sends `request` on a new connection to 127.0.0.1:port and reads until the
// server closes it or `limit` passes.
Result<RawReply> rawExchange(int port, std::string_view request,
                             std::chrono::milliseconds limit = std::chrono::seconds(15));

}  // namespace navo
