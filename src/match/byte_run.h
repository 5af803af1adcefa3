// Runs of bytes from one set, measured many bytes a step: the hot loop of the
// matcher and of the label filter, which pass over long stretches of data
// (a graphic field's hex) looking for the first byte that needs a decision.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>

namespace navo {

class ByteRun {
 public:
  using Bytes = std::bitset<256>;

  ByteRun() = default;  // the empty set: every run is empty
  explicit ByteRun(const Bytes& set);

  // How many bytes from p on, of the n there, belong to the set.
  std::size_t span(const unsigned char* p, std::size_t n) const;

  bool contains(unsigned char b) const { return in_[b] != 0; }

 private:
  // A set of up to kMaxRanges ranges is tested sixteen bytes a step with
  // SSE2 compares; any other set, and every set off x86-64, eight bytes a
  // step through the table.
  static constexpr int kMaxRanges = 8;
  struct Range {
    std::uint8_t lo, hi;
  };
  std::size_t spanRanges(const unsigned char* p, std::size_t n) const;
  std::size_t spanTable(const unsigned char* p, std::size_t n) const;

  std::array<std::uint8_t, 256> in_{};
  std::array<Range, kMaxRanges> ranges_{};
  int rangeCount_ = 0;  // -1: too many ranges for the vector test
  bool all_ = false;
};

}  // namespace navo
