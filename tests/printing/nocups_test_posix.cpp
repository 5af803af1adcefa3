// System printers when the libcups found is broken (a stand-in that defines
// nothing comes first on the library path): listing and printing fail with
// the reason, and no CUPS call is made.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "printing/cups_posix.h"
#include "printing/print.h"

namespace navo {
namespace {

using testing::HasSubstr;

TEST(PrintingWithoutLibcups, ListAndPrintFailWithTheReason) {
  const std::string missing = realCups().missing;
  EXPECT_THAT(missing, HasSubstr("libcups.so.2: undefined symbol: "));
  EXPECT_EQ(realCups().connect, nullptr);
  const std::string unavailable = "CUPS isn't available on this PC (" + missing + ")";

  auto list = listPrinters();
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().message(), unavailable);

  auto printed = printSystem("Zebra", "^XA^XZ");
  ASSERT_FALSE(printed);
  EXPECT_EQ(printed.error().message(), "printer \"Zebra\" not found on this PC: " + unavailable);
}

}  // namespace
}  // namespace navo
