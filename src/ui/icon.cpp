// Draws the picture point by point; the first rule that covers a point wins.
#include "ui/icon.h"

namespace navo {
namespace {

constexpr int kGrid = 32;
constexpr int kSamples = 4;  // per pixel and axis, for sizes other than the grid's

constexpr IconColor kNavy{0x14, 0x26, 0x3f, 255};
constexpr IconColor kTeal{0x3f, 0xb5, 0xae, 255};
constexpr IconColor kWhite{255, 255, 255, 255};
constexpr IconColor kClear{0, 0, 0, 0};

// Squared distance from (x, y) to the nearest point of the rectangle.
double distanceSquared(double x, double y, double x0, double x1, double y0, double y1) {
  const double dx = x < x0 ? x0 - x : (x > x1 ? x - x1 : 0);
  const double dy = y < y0 ? y0 - y : (y > y1 ? y - y1 : 0);
  return dx * dx + dy * dy;
}

// A point of the grid, where whole numbers are the centres of the 32 x 32
// image's pixels.
IconColor colorAt(double x, double y, IconColor dot) {
  const double d = (x - 25) * (x - 25) + (y - 25) * (y - 25);
  if (d <= 36) return dot;
  if (d <= 56) return kWhite;
  if (x >= 8.5 && x < 22.5 && y >= 5.5 && y < 24.5 && distanceSquared(x, y, 11, 20, 8, 22) <= 4) {
    const bool textColumn = x >= 11.5 && x < 19.5;
    if (textColumn && ((y >= 14.5 && y < 15.5) || (y >= 17.5 && y < 18.5))) return kNavy;
    if (textColumn && y >= 10.5 && y < 12.5) return kTeal;
    return kWhite;
  }
  if (x >= 0.5 && x < 30.5 && y >= 0.5 && y < 30.5 && distanceSquared(x, y, 7, 24, 7, 24) <= 36) return kNavy;
  return kClear;
}

// The average of the pixel's samples, weighted by their cover.
IconColor pixelAt(int size, int px, int py, IconColor dot) {
  if (size == kGrid) return colorAt(px, py, dot);
  const double scale = static_cast<double>(kGrid) / size;
  unsigned r = 0, g = 0, b = 0, a = 0;
  for (int i = 0; i < kSamples; ++i) {
    for (int j = 0; j < kSamples; ++j) {
      const double x = (px + (j + 0.5) / kSamples) * scale - 0.5;
      const double y = (py + (i + 0.5) / kSamples) * scale - 0.5;
      const IconColor c = colorAt(x, y, dot);
      r += c.r * c.a;
      g += c.g * c.a;
      b += c.b * c.a;
      a += c.a;
    }
  }
  if (a == 0) return kClear;
  auto avg = [a](unsigned sum) { return static_cast<std::uint8_t>((sum + a / 2) / a); };
  return {avg(r), avg(g), avg(b), static_cast<std::uint8_t>((a + kSamples * kSamples / 2) / (kSamples * kSamples))};
}

void put16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>(v >> 8);
}

void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

}  // namespace

std::vector<std::uint8_t> drawIcon(int size, IconColor dot) {
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(size) * size * 4);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const IconColor p = pixelAt(size, x, y, dot);
      out.insert(out.end(), {p.r, p.g, p.b, p.a});
    }
  }
  return out;
}

std::string makeIconImage(int size, IconColor dot) {
  const auto n = static_cast<std::uint32_t>(size);
  const std::uint32_t maskRow = (n + 31) / 32 * 4;
  std::string out;
  out.reserve(40 + n * n * 4 + maskRow * n);
  put32(out, 40);
  put32(out, n);
  put32(out, n * 2);  // the picture and the mask
  put16(out, 1);
  put16(out, 32);
  put32(out, 0);
  put32(out, n * n * 4);
  for (int i = 0; i < 4; ++i) put32(out, 0);
  const std::vector<std::uint8_t> rgba = drawIcon(size, dot);
  for (int y = size - 1; y >= 0; --y) {
    const std::uint8_t* row = rgba.data() + static_cast<std::size_t>(y) * n * 4;
    for (std::uint32_t x = 0; x < n; ++x) {
      const std::uint8_t* p = row + x * 4;
      out += static_cast<char>(p[2]);
      out += static_cast<char>(p[1]);
      out += static_cast<char>(p[0]);
      out += static_cast<char>(p[3]);
    }
  }
  out.append(maskRow * n, '\0');
  return out;
}

std::string makeIconFile(const std::vector<std::pair<int, std::string>>& images) {
  std::string out;
  put16(out, 0);
  put16(out, 1);
  put16(out, static_cast<std::uint16_t>(images.size()));
  auto offset = static_cast<std::uint32_t>(6 + 16 * images.size());
  for (const auto& [size, bytes] : images) {
    out += static_cast<char>(size >= 256 ? 0 : size);  // 0 stands for 256
    out += static_cast<char>(size >= 256 ? 0 : size);
    out += '\0';
    out += '\0';
    put16(out, 1);
    put16(out, 32);
    put32(out, static_cast<std::uint32_t>(bytes.size()));
    put32(out, offset);
    offset += static_cast<std::uint32_t>(bytes.size());
  }
  for (const auto& image : images) out += image.second;
  return out;
}

std::string makeIcon(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha) {
  return makeIconFile({{kGrid, makeIconImage(kGrid, {red, green, blue, alpha})}});
}

}  // namespace navo
