// Draws the tray icon pixel by pixel; the first rule that covers a pixel wins.
#include "ui/icon.h"

namespace navo {
namespace {

constexpr int kSize = 32;
constexpr std::uint32_t kPixelBytes = kSize * kSize * 4;
constexpr std::uint32_t kMaskBytes = kSize * 4;
constexpr std::uint32_t kImageBytes = 40 + kPixelBytes + kMaskBytes;

struct Rgba {
  std::uint8_t r, g, b, a;
};

constexpr Rgba kNavy{0x14, 0x26, 0x3f, 255};
constexpr Rgba kTeal{0x3f, 0xb5, 0xae, 255};
constexpr Rgba kWhite{255, 255, 255, 255};
constexpr Rgba kClear{0, 0, 0, 0};

// Squared distance from (x, y) to the nearest point of the rectangle.
int distanceSquared(int x, int y, int x0, int x1, int y0, int y1) {
  const int dx = x < x0 ? x0 - x : (x > x1 ? x - x1 : 0);
  const int dy = y < y0 ? y0 - y : (y > y1 ? y - y1 : 0);
  return dx * dx + dy * dy;
}

Rgba pixelAt(int x, int y, Rgba dot) {
  const int d = (x - 25) * (x - 25) + (y - 25) * (y - 25);
  if (d <= 36) return dot;
  if (d <= 56) return kWhite;
  if (x >= 9 && x <= 22 && y >= 6 && y <= 24 && distanceSquared(x, y, 11, 20, 8, 22) <= 4) {
    const bool textColumn = x >= 12 && x <= 19;
    if (textColumn && (y == 15 || y == 18)) return kNavy;
    if (textColumn && (y == 11 || y == 12)) return kTeal;
    return kWhite;
  }
  if (x >= 1 && x <= 30 && y >= 1 && y <= 30 && distanceSquared(x, y, 7, 24, 7, 24) <= 36) return kNavy;
  return kClear;
}

void put16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>(v >> 8);
}

void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

}  // namespace

std::string makeIcon(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha) {
  std::string out;
  out.reserve(22 + kImageBytes);
  // The file header and its one directory entry.
  put16(out, 0);
  put16(out, 1);
  put16(out, 1);
  out += static_cast<char>(kSize);
  out += static_cast<char>(kSize);
  out += '\0';
  out += '\0';
  put16(out, 1);
  put16(out, 32);
  put32(out, kImageBytes);
  put32(out, 22);
  // The image's bitmap header: the height counts the picture and the mask.
  put32(out, 40);
  put32(out, kSize);
  put32(out, kSize * 2);
  put16(out, 1);
  put16(out, 32);
  put32(out, 0);
  put32(out, kPixelBytes);
  for (int i = 0; i < 4; ++i) put32(out, 0);
  const Rgba dot{red, green, blue, alpha};
  for (int y = kSize - 1; y >= 0; --y) {
    for (int x = 0; x < kSize; ++x) {
      const Rgba p = pixelAt(x, y, dot);
      out += static_cast<char>(p.b);
      out += static_cast<char>(p.g);
      out += static_cast<char>(p.r);
      out += static_cast<char>(p.a);
    }
  }
  out.append(kMaskBytes, '\0');
  return out;
}

}  // namespace navo
