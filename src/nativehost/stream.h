// The byte streams the extension host talks over: the process's standard
// input and output in production, memory buffers in tests.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/result.h"

namespace navo {

class InputStream {
 public:
  virtual ~InputStream() = default;
  // Reads up to `n` bytes into `buf`; 0 means end of input (the peer closed
  // its end), never a short read by itself.
  virtual Result<std::size_t> read(char* buf, std::size_t n) = 0;
};

class OutputStream {
 public:
  virtual ~OutputStream() = default;
  // Writes all of `bytes` or fails.
  virtual Result<> write(std::string_view bytes) = 0;
};

// The process's standard input and output as raw bytes (binary mode on
// Windows). Both live until the process ends.
InputStream& standardInput();
OutputStream& standardOutput();

}  // namespace navo
