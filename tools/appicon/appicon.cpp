// Draws the program file's icon at build time: an ICO file with the
// picture at 16, 20 and 24 pixels as bitmaps and at 32, 48 and 256 pixels
// as PNG files (which keep the larger images small). Runs on the build
// machine.
//
//   navo-appicon OUT.ico
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ui/icon.h"

namespace {

// The "connected" green: the picture as the tray shows a working agent.
constexpr navo::IconColor kDot{0x1e, 0xbe, 0x6e, 255};

void put32be(std::string& out, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

void chunk(std::string& png, const char* type, const std::string& data) {
  put32be(png, static_cast<std::uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  png += body;
  put32be(png, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

// An 8-bit RGBA PNG; every row unfiltered.
bool png(int size, std::string& out) {
  const std::vector<std::uint8_t> rgba = navo::drawIcon(size, kDot);
  std::vector<std::uint8_t> raw;
  for (int y = 0; y < size; ++y) {
    raw.push_back(0);
    const auto* row = rgba.data() + static_cast<std::size_t>(y) * size * 4;
    raw.insert(raw.end(), row, row + size * 4);
  }
  uLongf packedSize = compressBound(raw.size());
  std::string packed(packedSize, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, raw.data(), raw.size(), 9) != Z_OK) return false;
  packed.resize(packedSize);
  std::string header;
  put32be(header, size);
  put32be(header, size);
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter choice, no interlace
  out = "\x89PNG\r\n\x1a\n";
  chunk(out, "IHDR", header);
  chunk(out, "IDAT", packed);
  chunk(out, "IEND", "");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: navo-appicon OUT.ico\n", stderr);
    return 2;
  }
  std::vector<std::pair<int, std::string>> images;
  for (int size : {16, 20, 24}) images.emplace_back(size, navo::makeIconImage(size, kDot));
  for (int size : {32, 48, 256}) {
    std::string image;
    if (!png(size, image)) {
      std::fprintf(stderr, "navo-appicon: compressing the %d-pixel image failed\n", size);
      return 1;
    }
    images.emplace_back(size, image);
  }
  const std::string ico = navo::makeIconFile(images);
  FILE* f = std::fopen(argv[1], "wb");
  if (!f || std::fwrite(ico.data(), 1, ico.size(), f) != ico.size() || std::fclose(f) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
