// The floor of a native-messaging round trip: a program that reads one
// frame from standard input, writes it back unchanged and exits at the end
// of its input. Nothing else: no settings, no log, no JSON.
#include <unistd.h>

#include <cstdint>
#include <string>

namespace {

bool readFull(char* buf, std::size_t n) {
  while (n > 0) {
    const ssize_t got = ::read(0, buf, n);
    if (got <= 0) return false;
    buf += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

bool writeFull(const char* buf, std::size_t n) {
  while (n > 0) {
    const ssize_t put = ::write(1, buf, n);
    if (put <= 0) return false;
    buf += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace

int main() {
  unsigned char prefix[4];
  if (!readFull(reinterpret_cast<char*>(prefix), 4)) return 0;
  const std::uint32_t n = prefix[0] | prefix[1] << 8 | prefix[2] << 16 | std::uint32_t(prefix[3]) << 24;
  std::string body(n, '\0');
  if (!readFull(body.data(), n)) return 0;
  if (!writeFull(reinterpret_cast<char*>(prefix), 4) || !writeFull(body.data(), n)) return 1;
  char rest[256];
  while (::read(0, rest, sizeof rest) > 0) {
  }
  return 0;
}
