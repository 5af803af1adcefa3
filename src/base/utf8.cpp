// Strict UTF-8 decoding: no overlongs, no surrogates, nothing past U+10FFFF.
#include "base/utf8.h"

namespace navo {

Utf8Step decodeUtf8(std::string_view s, std::size_t at) {
  const Utf8Step bad{0xFFFD, 1, false};
  const auto b0 = static_cast<unsigned char>(s[at]);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t len;
  char32_t r;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) { len = 2; r = b0 & 0x1F; min = 0x80; }
  else if (b0 >= 0xE0 && b0 <= 0xEF) { len = 3; r = b0 & 0x0F; min = 0x800; }
  else if (b0 >= 0xF0 && b0 <= 0xF4) { len = 4; r = b0 & 0x07; min = 0x10000; }
  else return bad;
  if (at + len > s.size()) return bad;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[at + i]);
    if ((b & 0xC0) != 0x80) return bad;
    r = (r << 6) | (b & 0x3F);
  }
  if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return bad;
  return {r, len, true};
}

}  // namespace navo
