// The page as built in, and the cut of its pairing section.
#include <gtest/gtest.h>

#include "ui/web.h"

namespace navo {
namespace {

TEST(Page, PairingSectionCut) {
  struct Case {
    std::string page, cut;
  };
  const Case cases[] = {
      {"a\n<!--pairing-->\nform\n<!--/pairing-->\nb", "a\n\nb"},
      {"a<!--pairing-->x<!--/pairing-->b<!--pairing-->y<!--/pairing-->c", "ab<!--pairing-->y<!--/pairing-->c"},
      {"a<!--pairing-->x", "a<!--pairing-->x"},
      {"x<!--/pairing-->b", "x<!--/pairing-->b"},
      {"<!--/pairing-->x<!--pairing-->", "<!--/pairing-->x<!--pairing-->"},
  };
  for (const Case& c : cases) EXPECT_EQ(withoutPairing(c.page), c.cut) << c.page;
}

TEST(Page, BuiltInPageHasItsPairingMarkersOnLinesOfTheirOwn) {
  const std::string page(pageText());
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  const auto open = page.find("\n<!--pairing-->\n");
  const auto close = page.find("\n<!--/pairing-->\n");
  ASSERT_NE(open, std::string::npos);
  ASSERT_NE(close, std::string::npos);
  EXPECT_LT(open, close);
  EXPECT_NE(page.substr(open, close - open).find("id=\"pairForm\""), std::string::npos);
}

}  // namespace
}  // namespace navo
