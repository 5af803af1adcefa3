// The floor of a native-messaging round trip on Windows: reads one frame
// from standard input, writes it back unchanged and exits at the end of its
// input, through the raw handles (no C runtime text mode, no settings, no
// log, no JSON).
#include <windows.h>

#include <cstdint>
#include <string>

namespace {

bool readFull(HANDLE in, char* buf, DWORD n) {
  while (n > 0) {
    DWORD got = 0;
    if (!ReadFile(in, buf, n, &got, nullptr) || got == 0) return false;
    buf += got;
    n -= got;
  }
  return true;
}

bool writeFull(HANDLE out, const char* buf, DWORD n) {
  while (n > 0) {
    DWORD put = 0;
    if (!WriteFile(out, buf, n, &put, nullptr) || put == 0) return false;
    buf += put;
    n -= put;
  }
  return true;
}

}  // namespace

int main() {
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  unsigned char prefix[4];
  if (!readFull(in, reinterpret_cast<char*>(prefix), 4)) return 0;
  const std::uint32_t n = prefix[0] | prefix[1] << 8 | prefix[2] << 16 | std::uint32_t(prefix[3]) << 24;
  std::string body(n, '\0');
  if (!readFull(in, body.data(), n)) return 0;
  if (!writeFull(out, reinterpret_cast<char*>(prefix), 4) || !writeFull(out, body.data(), n)) return 1;
  char rest[256];
  DWORD got = 0;
  while (ReadFile(in, rest, sizeof rest, &got, nullptr) && got > 0) {
  }
  return 0;
}
