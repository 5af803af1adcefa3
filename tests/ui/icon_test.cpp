#include "ui/icon.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "ui/tray.h"

namespace navo {
namespace {

std::uint32_t le(const std::string& b, std::size_t at, int size) {
  std::uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(b[at + i]);
  return v;
}

struct Rgba {
  int r, g, b, a;
  bool operator==(const Rgba&) const = default;
};

void PrintTo(const Rgba& p, std::ostream* os) { *os << p.r << "," << p.g << "," << p.b << "," << p.a; }

Rgba pixel(const std::string& ico, int x, int y) {
  const std::size_t at = 62 + (static_cast<std::size_t>(31 - y) * 32 + x) * 4;
  auto byte = [&](std::size_t i) { return static_cast<int>(static_cast<std::uint8_t>(ico[at + i])); };
  return {byte(2), byte(1), byte(0), byte(3)};
}

constexpr Rgba kNavy{0x14, 0x26, 0x3f, 255}, kTeal{0x3f, 0xb5, 0xae, 255}, kWhite{255, 255, 255, 255},
    kClear{0, 0, 0, 0};

TEST(Icon, HeaderOfEveryStateIcon) {
  for (const auto& [key, ico] : makeTrayIcons()) {
    SCOPED_TRACE(key);
    ASSERT_EQ(ico.size(), 4286u);
    const std::pair<std::size_t, std::pair<int, std::uint32_t>> fields[] = {
        {0, {2, 0}},     {2, {2, 1}},     {4, {2, 1}},  {6, {1, 32}}, {7, {1, 32}},  {8, {1, 0}},
        {9, {1, 0}},     {10, {2, 1}},    {12, {2, 32}}, {14, {4, 4264}}, {18, {4, 22}}, {22, {4, 40}},
        {26, {4, 32}},   {30, {4, 64}},   {34, {2, 1}}, {36, {2, 32}}, {38, {4, 0}},  {42, {4, 4096}},
        {46, {4, 0}},    {50, {4, 0}},    {54, {4, 0}}, {58, {4, 0}}};
    for (const auto& [at, f] : fields) EXPECT_EQ(le(ico, at, f.first), f.second) << "offset " << at;
    EXPECT_EQ(ico.substr(4158), std::string(128, '\0'));
  }
}

TEST(Icon, PixelsFollowTheDrawingRules) {
  const std::map<std::string, Rgba> dots = {
      {"ok", {0x1e, 0xbe, 0x6e, 255}}, {"bad", {0xd9, 0x3a, 0x2b, 255}}, {"off", {0x9a, 0xa5, 0xb1, 255}},
      {"attention", {0xf0, 0xa0, 0x20, 255}}};
  ASSERT_EQ(makeTrayIcons().size(), dots.size());
  for (const auto& [key, ico] : makeTrayIcons()) {
    SCOPED_TRACE(key);
    const Rgba dot = dots.at(key);
    const struct {
      int x, y;
      Rgba want;
    } cases[] = {
        {0, 0, kClear},   {25, 25, dot},    {31, 25, dot},     {25, 19, dot},   // the dot, to its rim
        {25, 18, kWhite}, {18, 25, kWhite}, {20, 21, kWhite},                   // the ring
        {15, 15, kNavy},  {19, 18, kNavy},  {12, 11, kTeal},  {19, 12, kTeal},  // card lines and band
        {20, 15, kWhite}, {15, 13, kWhite}, {10, 7, kWhite},  {9, 8, kWhite},   // card body, round corner
        {9, 6, kNavy},    {3, 3, kNavy},    {1, 15, kNavy},   {15, 30, kNavy},  // tile
        {2, 2, kClear},   {30, 1, kClear},  {0, 15, kClear},  {15, 31, kClear}, // outside the tile
    };
    for (const auto& c : cases) EXPECT_EQ(pixel(ico, c.x, c.y), c.want) << "at " << c.x << "," << c.y;
  }
  // Rows are stored bottom-up, so y 25 is the seventh stored row; pixels are blue, green, red, alpha.
  EXPECT_EQ(makeIcon(1, 2, 3, 4).substr(62 + 4 * (6 * 32 + 25), 4), std::string("\x03\x02\x01\x04", 4));
}

TEST(Icon, EverySizeKeepsThePictureInPlace) {
  const IconColor dot{1, 2, 3, 255};
  for (int size : {16, 20, 24, 32, 48, 256}) {
    SCOPED_TRACE(size);
    const std::string image = makeIconImage(size, dot);
    const std::uint32_t n = size, mask = (n + 31) / 32 * 4 * n;
    ASSERT_EQ(image.size(), 40 + n * n * 4 + mask);
    EXPECT_EQ(le(image, 4, 4), n);
    EXPECT_EQ(le(image, 8, 4), 2 * n);
    const std::vector<std::uint8_t> rgba = drawIcon(size, dot);
    auto at = [&](double gx, double gy) {  // a point of the 32-unit grid
      const std::size_t i = (static_cast<std::size_t>(gy * size / 32) * size + static_cast<std::size_t>(gx * size / 32)) * 4;
      return Rgba{rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
    };
    EXPECT_EQ(at(25.5, 25.5), (Rgba{1, 2, 3, 255}));      // the dot's centre
    EXPECT_EQ(at(0.1, 0.1), kClear);                      // outside the tile
    EXPECT_EQ(at(4.5, 16.5), kNavy);                      // the tile's left side
    EXPECT_EQ(at(15.5, 20.5), kWhite);                    // the card below its lines
  }
}

TEST(Icon, FileDirectoryPointsAtEachImage) {
  const std::string a = makeIconImage(16, {0, 0, 0, 255}), b = "\x89PNG-stand-in";
  const std::string ico = makeIconFile({{16, a}, {256, b}});
  EXPECT_EQ(le(ico, 4, 2), 2u);
  EXPECT_EQ(le(ico, 6, 1), 16u);
  EXPECT_EQ(le(ico, 22, 1), 0u);  // 256 is written as 0
  EXPECT_EQ(ico.substr(le(ico, 18, 4), le(ico, 14, 4)), a);
  EXPECT_EQ(ico.substr(le(ico, 34, 4), le(ico, 30, 4)), b);
  EXPECT_EQ(ico.size(), 6 + 32 + a.size() + b.size());
}

}  // namespace
}  // namespace navo
