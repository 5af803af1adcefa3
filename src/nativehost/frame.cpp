// Reading and writing one native-messaging frame.
#include "nativehost/frame.h"

#include <cstdint>

namespace navo {

const Error errEndOfInput = Error::sentinel("end of input");

namespace {

// Fills buf[0, n): true when full, false at end of input; a read failure is
// returned as it came.
Result<bool> readFull(InputStream& in, char* buf, std::size_t n) {
  std::size_t have = 0;
  while (have < n) {
    const std::size_t got = TRY(in.read(buf + have, n - have));
    if (got == 0) return false;
    have += got;
  }
  return true;
}

}  // namespace

Result<std::string> readFrame(InputStream& in) {
  unsigned char prefix[4];
  // A browser that stops inside the prefix has gone away: treated as the end.
  if (!TRY(readFull(in, reinterpret_cast<char*>(prefix), sizeof prefix))) return fail(errEndOfInput);
  const std::uint32_t length = std::uint32_t(prefix[0]) | std::uint32_t(prefix[1]) << 8 |
                               std::uint32_t(prefix[2]) << 16 | std::uint32_t(prefix[3]) << 24;
  if (length > kMaxRequestBytes)
    return failf("request of %d bytes is over the %d-byte limit", length, kMaxRequestBytes);
  std::string body(length, '\0');
  auto full = readFull(in, body.data(), length);
  // Nothing can follow a broken body: the session is over either way.
  if (!full || !*full) return fail(errEndOfInput);
  return body;
}

Result<> writeFrame(OutputStream& out, const Reply& reply) {
  const std::string body = encodeReply(reply);
  if (body.size() > UINT32_MAX) return failf("reply of %d bytes doesn't fit in a frame", body.size());
  const auto n = static_cast<std::uint32_t>(body.size());
  const char prefix[4] = {static_cast<char>(n & 0xFF), static_cast<char>(n >> 8 & 0xFF),
                          static_cast<char>(n >> 16 & 0xFF), static_cast<char>(n >> 24 & 0xFF)};
  TRY(out.write(std::string_view(prefix, sizeof prefix)));
  return out.write(body);
}

}  // namespace navo
