// Standard input and output on Windows: ReadFile and WriteFile on the
// process's standard handles, which a browser connects to its pipes.
#include <algorithm>

#include "base/process.h"
#include "base/win.h"
#include "nativehost/stream.h"

namespace navo {
namespace {

constexpr DWORD kChunk = 1 << 20;

class HandleInput final : public InputStream {
 public:
  Result<std::size_t> read(char* buf, std::size_t n) override {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n, kChunk));
    if (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buf, want, &got, nullptr)) return got;
    const DWORD code = GetLastError();
    // The browser closing its end of the pipe is the normal end.
    if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return 0;
    return failf("reading standard input: %s", systemMessage(code));
  }
};

class HandleOutput final : public OutputStream {
 public:
  Result<> write(std::string_view bytes) override {
    HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
    while (!bytes.empty()) {
      DWORD put = 0;
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), kChunk));
      if (!WriteFile(h, bytes.data(), want, &put, nullptr))
        return failf("writing standard output: %s", systemMessage(GetLastError()));
      if (put == 0) return fail("writing standard output: nothing was written");
      bytes.remove_prefix(put);
    }
    return {};
  }
};

// The C runtime must not translate line ends should anything reach the
// standard streams through it.
void binaryOnce() {
  static const bool done = [] {
    setBinaryStdio();
    return true;
  }();
  (void)done;
}

}  // namespace

InputStream& standardInput() {
  binaryOnce();
  static HandleInput in;
  return in;
}

OutputStream& standardOutput() {
  binaryOnce();
  static HandleOutput out;
  return out;
}

}  // namespace navo
