// ByteRun: a vector path on SSE2 (part of every x86-64, so no run-time
// check), and a portable table path that the vector path also ends with.
#include "match/byte_run.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace navo {

ByteRun::ByteRun(const Bytes& set) : all_(set.all()) {
  for (int b = 0; b < 256; ++b) in_[b] = set.test(b) ? 1 : 0;
  for (int b = 0; b < 256;) {
    if (!set.test(b)) {
      ++b;
      continue;
    }
    const int lo = b;
    while (b < 256 && set.test(b)) ++b;
    if (rangeCount_ == kMaxRanges) {
      rangeCount_ = -1;
      break;
    }
    ranges_[rangeCount_++] = {static_cast<std::uint8_t>(lo), static_cast<std::uint8_t>(b - 1)};
  }
}

std::size_t ByteRun::span(const unsigned char* p, std::size_t n) const {
  if (all_) return n;
  if (rangeCount_ == 0) return 0;
  return spanRanges(p, n);
}

std::size_t ByteRun::spanTable(const unsigned char* p, std::size_t n) const {
  const std::uint8_t* in = in_.data();
  std::size_t i = 0;
  while (i + 8 <= n && (in[p[i]] & in[p[i + 1]] & in[p[i + 2]] & in[p[i + 3]] & in[p[i + 4]] &
                        in[p[i + 5]] & in[p[i + 6]] & in[p[i + 7]]))
    i += 8;
  while (i < n && in[p[i]]) ++i;
  return i;
}

#if defined(__SSE2__)

namespace {

// A range [lo, hi] as a signed compare: byte b is inside when
// int8(b - lo - 128) < int8(hi - lo - 127). hi - lo is at most 254 here,
// since a set of all 256 bytes never reaches the test.
struct VectorRange {
  __m128i bias, limit;
};

template <int N>
inline __m128i inside(const VectorRange* r, __m128i x) {
  __m128i m = _mm_cmpgt_epi8(r[0].limit, _mm_add_epi8(x, r[0].bias));
  for (int k = 1; k < N; ++k) m = _mm_or_si128(m, _mm_cmpgt_epi8(r[k].limit, _mm_add_epi8(x, r[k].bias)));
  return m;
}

// Bytes from p on that are inside, 32 a step, then 16; the tail is left to
// the caller.
template <int N>
std::size_t spanVector(const VectorRange* r, const unsigned char* p, std::size_t n) {
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m128i a = inside<N>(r, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
    const __m128i b = inside<N>(r, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16)));
    if (_mm_movemask_epi8(_mm_and_si128(a, b)) != 0xFFFF) break;
  }
  for (; i + 16 <= n; i += 16) {
    const int m = _mm_movemask_epi8(inside<N>(r, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i))));
    if (m != 0xFFFF) return i + static_cast<std::size_t>(__builtin_ctz(~m & 0xFFFF));
  }
  return i;
}

}  // namespace

std::size_t ByteRun::spanRanges(const unsigned char* p, std::size_t n) const {
  if (rangeCount_ < 0) return spanTable(p, n);
  VectorRange r[kMaxRanges];
  for (int k = 0; k < rangeCount_; ++k) {
    const int lo = ranges_[k].lo, hi = ranges_[k].hi;
    r[k].bias = _mm_set1_epi8(static_cast<char>(static_cast<std::uint8_t>(128 - lo)));
    r[k].limit = _mm_set1_epi8(static_cast<char>(hi - lo - 127));
  }
  std::size_t i = 0;
  switch (rangeCount_) {
    case 1: i = spanVector<1>(r, p, n); break;
    case 2: i = spanVector<2>(r, p, n); break;
    case 3: i = spanVector<3>(r, p, n); break;
    case 4: i = spanVector<4>(r, p, n); break;
    case 5: i = spanVector<5>(r, p, n); break;
    case 6: i = spanVector<6>(r, p, n); break;
    case 7: i = spanVector<7>(r, p, n); break;
    default: i = spanVector<8>(r, p, n); break;
  }
  return i + spanTable(p + i, n - i);
}

#else

std::size_t ByteRun::spanRanges(const unsigned char* p, std::size_t n) const { return spanTable(p, n); }

#endif

}  // namespace navo
