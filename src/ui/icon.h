// The tray icon's picture: a navy tile with a white label card and a status
// dot, as the bytes of a one-image 32 x 32 ICO file (32 bits per pixel).
#pragma once

#include <cstdint>
#include <string>

namespace navo {

// 4286 bytes: the ICO header, one BITMAPINFOHEADER image (rows bottom-up,
// blue-green-red-alpha) and an all-zero mask. The dot has the given colour.
std::string makeIcon(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha);

}  // namespace navo
