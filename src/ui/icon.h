// The program's picture: a navy tile with a white label card and a status
// dot, drawn at any size. The tray uses it with the dot in the state's
// colour; the build draws the program file's icon from it too.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace navo {

struct IconColor {
  std::uint8_t r, g, b, a;
};

// The picture `size` pixels square as RGBA bytes, rows top-down. Drawn on a
// 32-unit grid; other sizes average 4 x 4 samples per pixel.
std::vector<std::uint8_t> drawIcon(int size, IconColor dot);

// One image of an ICO file: a BITMAPINFOHEADER (height counting the mask),
// the pixels bottom-up as blue-green-red-alpha, and an all-zero mask.
std::string makeIconImage(int size, IconColor dot);

// An ICO file of the given images, each (size in pixels, image bytes as
// makeIconImage gives them or a PNG file).
std::string makeIconFile(const std::vector<std::pair<int, std::string>>& images);

// A one-image 32 x 32 ICO file (4286 bytes) with the dot in the given colour.
std::string makeIcon(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha);

}  // namespace navo
