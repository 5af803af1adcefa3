// The agent's sticker-printer operations with this PC's printers and the
// print call under the test's control.
#include "agent_fixture.h"

#include "printing/sticker.h"

namespace navo {
namespace {

using StickerOps = AgentFixture;

TEST_F(StickerOps, SavesAChoiceFromThisPCsListAndPrintsTheTestSticker) {
  startAgent();
  auto saved = agent->SetStickerPrinter({"system", " Zebra ZD421 ", "", 0});
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_EQ(saved->Label, "Zebra ZD421");
  EXPECT_EQ(saved->Printers, localPrinters);
  EXPECT_EQ(store->Get().StickerPrinter, (PrinterRef{"system", "Zebra ZD421", "", 0}));
  EXPECT_NE(readFile(store->path()).value_or("").find("\"sticker_printer\""), std::string::npos);

  ASSERT_TRUE(agent->PrintTestSticker());
  {
    std::lock_guard lock(mu);
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0], (std::pair<std::string, std::string>{"Zebra ZD421", kTestSticker}));
  }
  EXPECT_NE(log().find("sticker printer set to Zebra ZD421\n"), std::string::npos) << log();
  EXPECT_NE(log().find("test sticker printed on Zebra ZD421\n"), std::string::npos) << log();
}

TEST_F(StickerOps, ValidatesAgainstTheFreshListOrTheLastOneWhenListingFails) {
  startAgent();
  {
    std::lock_guard lock(mu);
    localPrinters.push_back({"New Printer", false});
  }
  EXPECT_TRUE(agent->SetStickerPrinter({"system", "New Printer", "", 0}));
  {
    std::lock_guard lock(mu);
    localPrinters = {};
    listError = Error("the spooler isn't running");
  }
  auto kept = agent->SetStickerPrinter({"system", "Office Laser", "", 0});
  ASSERT_TRUE(kept) << kept.error().message();
  EXPECT_EQ(kept->Printers.size(), 3u);
}

TEST_F(StickerOps, ASaveThatFailsSaysWhyAndLogsNothing) {
  startAgent();
  ASSERT_TRUE(makePrivateDirs(store->path()));  // the file can't be replaced
  auto r = agent->SetStickerPrinter({"network", "", "10.0.0.9", 0});
  ASSERT_FALSE(r);
  EXPECT_TRUE(startsWith(r.error().message(), "saving: ")) << r.error().message();
  EXPECT_EQ(log().find("sticker printer set to"), std::string::npos);
}

}  // namespace
}  // namespace navo
