// One step of UTF-8 decoding, as the quoting and the label filter read text:
// an invalid or truncated sequence is one byte long and not valid.
#pragma once

#include <cstddef>
#include <string_view>

namespace navo {

struct Utf8Step {
  char32_t rune;       // U+FFFD when not valid
  std::size_t length;  // bytes consumed, at least 1
  bool valid;
};

Utf8Step decodeUtf8(std::string_view s, std::size_t at);

}  // namespace navo
