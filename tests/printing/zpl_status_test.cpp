// Reading ZPL printers' status replies.
#include "printing/zpl_status.h"

#include <gtest/gtest.h>

namespace navo {
namespace {

// Checks how the replies to a ZPL printer's two status queries are read, and how the resulting
// state is put into words. The helpers here build whole replies, framed by the bytes 0x02 and
// 0x03, around the few fields that a case varies. The parsers must name one condition even when
// several are reported, and must refuse a reply that is cut short or malformed. The last test
// carries a state through an Error and back again.
std::string hqes(const char* errors) {
  return std::string("\x02\r\n  PRINTER STATUS\r\n   ERRORS:         ") + errors +
         "\r\n   WARNINGS:       1 00000000 00000008\r\n\x03\r\n";
}

// Three frames, of which the cases vary the first two. The literal before 1234 is split because a
// hex escape would otherwise take in the digits that follow it.
std::string hs(const char* first, const char* second) {
  return std::string("\x02") + first + "\x03\r\n\x02" + second + "\x03\r\n\x02" + "1234,0\x03\r\n";
}

TEST(ZplStatus, HostQueryErrors) {
  using C = PrinterCondition;
  // The second group of digits is a set of bits. 00010007 has labels, ribbon, head and pause all
  // at once and must give labels; 0001000c has the head, the cutter and pause and must give the
  // head.
  const struct {
    std::string reply;
    PrinterState want;
  } cases[] = {
      // A warning (paper nearly out) is no error.
      {hqes("0 00000000 00000000"), {C::ready, ""}},
      {hqes("1 00000000 00000001"), {C::outOfLabels, ""}},
      {hqes("1 00000000 00000002"), {C::outOfRibbon, ""}},
      {hqes("1 00000000 00000004"), {C::headOpen, ""}},
      {hqes("1 00000000 00010000"), {C::paused, ""}},
      // Several at once: the one to deal with first.
      {hqes("1 00000000 00010007"), {C::outOfLabels, ""}},
      {hqes("1 00000000 0001000c"), {C::headOpen, ""}},
      {hqes("1 00000000 00000008"), {C::error, "cutter fault"}},
      {hqes("1 00000001 00000000"), {C::error, "error code 00000001 00000000"}},
  };
  for (const auto& c : cases) {
    auto got = parseHostQueryErrors(c.reply);
    ASSERT_TRUE(got) << c.reply;
    EXPECT_EQ(*got, c.want) << c.reply;
  }
  // In turn: nothing at all, no error line, a letter that isn't a hex digit, one group instead of
  // two, and a good line without its frame.
  for (const char* bad : {"", "\x02PRINTER STATUS\x03", "\x02 ERRORS: 1 0000000g 00000000\x03",
                          "\x02 ERRORS: 1 00000000\x03", "ERRORS: 0 00000000 00000000"})
    EXPECT_FALSE(parseHostQueryErrors(bad)) << bad;
}

TEST(ZplStatus, HostStatusFlags) {
  using C = PrinterCondition;
  // Paper out and pause are the second and third fields of the first frame; head open and ribbon
  // out are the third and fourth of the second. The fourth case sets pause and head open together,
  // and the open head wins.
  const struct {
    std::string reply;
    PrinterCondition want;
  } cases[] = {
      {hs("030,0,0,1245,000,0,0,0,000,0,0,0", "000,0,0,0,0,2,4,0,00000000,1,000"), C::ready},
      {hs("030,1,0,1245,000,0,0,0,000,0,0,0", "000,0,0,0,0,2,4,0,00000000,1,000"), C::outOfLabels},
      {hs("030,0,1,1245,000,0,0,0,000,0,0,0", "000,0,0,0,0,2,4,0,00000000,1,000"), C::paused},
      {hs("030,0,1,1245,000,0,0,0,000,0,0,0", "000,0,1,0,0,2,4,0,00000000,1,000"), C::headOpen},
      {hs("030,0,0,1245,000,0,0,0,000,0,0,0", "000,0,0,1,0,2,4,0,00000000,1,000"), C::outOfRibbon},
  };
  for (const auto& c : cases) {
    auto got = parseHostStatus(c.reply);
    ASSERT_TRUE(got) << c.reply;
    EXPECT_EQ(got->condition, c.want) << c.reply;
  }
  // Both frames are complete here but have too few fields.
  EXPECT_FALSE(parseHostStatus("\x02" "030,0\x03\x02" "000\x03"));
  EXPECT_FALSE(parseHostStatus("\x02" "030,0,0,1245\x03"));  // one frame of the three
  // The first 7 bytes are 0x02, a, 0x03, CR, LF, 0x02 and b. The second frame has no end yet, so
  // only one counts.
  EXPECT_EQ(completeFrames(hs("a", "b").substr(0, 7)), 1u);
}

TEST(PrinterState, WordsSentencesAndAdvice) {
  const PrinterState out{PrinterCondition::outOfLabels, {}};
  const Error e = printerProblem("the label printer at 192.168.1.50:9100", out);
  EXPECT_EQ(e.message(), "the label printer at 192.168.1.50:9100 is out of labels");
  EXPECT_EQ(out.word(), "Out of labels");
  EXPECT_EQ(out.kind(), "attention");
  // The cause survives wrapping, and only a state's failure has one.
  EXPECT_EQ(printerStateOf(Error::wrap("job 7", e)), out);
  EXPECT_EQ(printerAdvice(e), "load labels, then print it again from Navo Hub");
  // A failure to send says nothing about the printer's condition, so no state may be read out of
  // it.
  EXPECT_FALSE(printerStateOf(Error("the label printer at x reset the connection during the send")));
  EXPECT_EQ(printerProblem("printer \"Zebra\"", {PrinterCondition::error, "paper jam"}).message(),
            "printer \"Zebra\" reports an error (paper jam)");
  EXPECT_EQ(PrinterState{}.word(), "");
  EXPECT_EQ((PrinterState{PrinterCondition::offline, {}}.kind()), "offline");
}

}  // namespace
}  // namespace navo
