#include "base/crypto.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace navo {
namespace {

TEST(Crypto, Sha256KnownDigests) {
  const struct { std::string in, hex; } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // Bytes past a NUL count.
      {std::string("a\0b", 3), "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138"},
  };
  for (const auto& c : cases) EXPECT_EQ(hexLower(sha256(c.in)), c.hex) << c.in.substr(0, 10);
}

TEST(Crypto, HexLowerWritesTwoDigitsPerByte) {
  const unsigned char bytes[] = {0x00, 0x0f, 0xa0, 0xff};
  EXPECT_EQ(hexLower(bytes, sizeof bytes), "000fa0ff");
  EXPECT_EQ(hexLower(bytes, 0), "");
}

TEST(Crypto, RandomBytesFillTheBuffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    unsigned char buf[16] = {};
    ASSERT_TRUE(randomBytes(buf, sizeof buf));
    seen.insert(hexLower(buf, sizeof buf));
  }
  EXPECT_EQ(seen.size(), 8u);
  std::string big(1 << 20, '\0');
  ASSERT_TRUE(randomBytes(big.data(), big.size()));
  // A megabyte from a working generator is never mostly zero.
  EXPECT_LT(std::count(big.begin(), big.end(), '\0'), 1 << 14);
  EXPECT_TRUE(randomBytes(nullptr, 0));
}

}  // namespace
}  // namespace navo
