// A printer lock that cannot be had at all is no reason to refuse the print:
// it is logged and the label goes out unlocked.
#include <gtest/gtest.h>

#include "base/crypto.h"
#include "base/text.h"
#include "printing/printlock.h"
#include "tests/printing/lock_blocker.h"

namespace navo {
namespace {

TEST(PrintLock, UnavailableLockPrintsUnlockedAndSaysSo) {
  unsigned char b[8];
  ASSERT_TRUE(randomBytes(b, sizeof b));
  const std::string key = hexLower(b, sizeof b);
  LockBlocker blocker(key);

  int runs = 0;
  testing::internal::CaptureStderr();
  auto r = withPrinterLock(key, std::chrono::seconds(1), [&]() -> Result<> {
    ++runs;
    return fail("out of labels");
  });
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "out of labels");
  EXPECT_EQ(runs, 1);
  EXPECT_NE(log.find(" printer lock unavailable ("), std::string::npos) << log;
  EXPECT_NE(log.find("); printing without it"), std::string::npos) << log;
}

}  // namespace
}  // namespace navo
