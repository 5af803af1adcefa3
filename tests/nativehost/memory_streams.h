// In-memory stand-ins for standard input and output, with the failures a
// pipe can have.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "nativehost/stream.h"

namespace navo {

// Serves `data` in pieces of at most `chunk` bytes, then end of input (or,
// with failAt set, an error once that many bytes have been served).
class MemoryInput : public InputStream {
 public:
  explicit MemoryInput(std::string data, std::size_t chunk = SIZE_MAX,
                       std::optional<std::size_t> failAt = std::nullopt)
      : data_(std::move(data)), chunk_(chunk), failAt_(failAt) {}

  Result<std::size_t> read(char* buf, std::size_t n) override {
    std::size_t end = data_.size();
    if (failAt_) {
      if (pos_ >= *failAt_) return fail("the pipe broke");
      end = std::min(end, *failAt_);
    }
    const std::size_t take = std::min({n, chunk_, end - pos_});
    std::copy_n(data_.data() + pos_, take, buf);
    pos_ += take;
    return take;
  }
  std::size_t consumed() const { return pos_; }

 private:
  std::string data_;
  std::size_t chunk_;
  std::optional<std::size_t> failAt_;
  std::size_t pos_ = 0;
};

// Collects what is written; the write numbered failOnWrite (from 0) and
// every later one fails.
class MemoryOutput : public OutputStream {
 public:
  explicit MemoryOutput(std::optional<int> failOnWrite = std::nullopt) : failOn_(failOnWrite) {}

  Result<> write(std::string_view bytes) override {
    if (failOn_ && writes_ >= *failOn_) return fail("the reader went away");
    ++writes_;
    data += bytes;
    return {};
  }
  std::string data;

 private:
  std::optional<int> failOn_;
  int writes_ = 0;
};

// A frame as the browser sends it: the little-endian length, then the body.
inline std::string frame(std::string_view body) {
  const auto n = static_cast<std::uint32_t>(body.size());
  std::string out{static_cast<char>(n & 0xFF), static_cast<char>(n >> 8 & 0xFF),
                  static_cast<char>(n >> 16 & 0xFF), static_cast<char>(n >> 24 & 0xFF)};
  out += body;
  return out;
}

// The bodies of the frames in `bytes`; the bytes of a trailing partial frame
// are counted in `leftover`.
inline std::vector<std::string> splitFrames(std::string_view bytes, std::size_t* leftover = nullptr) {
  std::vector<std::string> out;
  while (bytes.size() >= 4) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = p[0] | p[1] << 8 | p[2] << 16 | std::size_t(p[3]) << 24;
    if (bytes.size() - 4 < n) break;
    out.emplace_back(bytes.substr(4, n));
    bytes.remove_prefix(4 + n);
  }
  if (leftover) *leftover = bytes.size();
  return out;
}

}  // namespace navo
