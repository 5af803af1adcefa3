// Raw HTTP exchanges over the test sockets.
#include "tests/support/raw_http.h"

#include "base/text.h"
#include "tests/support/sink_socket.h"

namespace navo {

std::string RawReply::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (toLowerASCII(k) == toLowerASCII(name)) return v;
  return {};
}

bool RawReply::has(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (toLowerASCII(k) == toLowerASCII(name)) return true;
  return false;
}

std::string rawRequest(std::string_view method, std::string_view target,
                       const std::vector<std::pair<std::string, std::string>>& headers,
                       std::string_view body) {
  std::string r = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
  for (const auto& [k, v] : headers) r += k + ": " + v + "\r\n";
  if (!body.empty() || method == "POST") r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  r += "Connection: close\r\n\r\n";
  r += body;
  return r;
}

Result<RawReply> rawExchange(int port, std::string_view request, std::chrono::milliseconds limit) {
  const sinksock::Socket s = TRY(sinksock::connectLoopback(port));
  std::string got;
  const bool sent = sinksock::sendAll(s, request);
  const auto until = std::chrono::steady_clock::now() + limit;
  char buf[4096];
  while (sent && std::chrono::steady_clock::now() < until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (sinksock::readable({s}, std::max(left, std::chrono::milliseconds(1))).empty()) continue;
    const long n = sinksock::receive(s, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  sinksock::closeSocket(s);
  RawReply reply;
  reply.raw = got;
  const auto end = got.find("\r\n\r\n");
  if (end == std::string::npos) return reply;
  const auto lines = split(std::string_view(got).substr(0, end), '\n');
  const auto statusLine = split(trimSpace(lines[0]), ' ');
  std::int64_t status = 0;
  if (statusLine.size() < 2 || !parseInt64(statusLine[1], status)) return fail("no status line in " + got);
  reply.status = static_cast<int>(status);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto line = trimSpace(lines[i]);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    reply.headers.emplace_back(std::string(line.substr(0, colon)), std::string(trimSpace(line.substr(colon + 1))));
  }
  reply.body = got.substr(end + 4);
  return reply;
}

}  // namespace navo
