// The sticker allow-list: which labels pass, and the one sentence that each
// refused label gets.
#include "printing/sticker.h"
#include "printing/zplallow.h"

#include <gtest/gtest.h>

#include <string>

namespace navo {
namespace {

std::string neverSends(const std::string& name) {
  return "That label has a printer command Navo Sticker never sends (" + name +
         "), so it wasn't printed.";
}
std::string unexpected(const std::string& name, const std::string& shown) {
  return "That label has an unexpected " + name + " command (" + shown + "), so it wasn't printed.";
}
const std::string kControl = "That label has a control character in it, so it wasn't printed.";
const std::string kNotALabel = "That isn't a label Navo Print can print (ZPL ^XA…^XZ).";

// A label around one command.
std::string label(const std::string& body) { return "^XA" + body + "^XZ"; }

TEST(ZplAllow, AcceptsWhatTheTemplatesSend) {
  const std::string accepted[] = {
      kTestSticker,
      label("^FO10,10^FB400,3,0,C,0^FR^FH^FDa^FS"),
      label("^BQN,2,6^FDQA,https://navohub.example/r/123^FS"),
      label("^GB100,100,3^FS^GB100,100,3,B,8^FS^GB1,2,3,W,0^FS"),
      label("^GFA,8,8,1,FF00:,!aZ09^FS"),
      label("^PW9999^LL1^CI28"),
      // Command names are case-insensitive.
      "^xa^fo10,10^a0N,30,30^fdx^fs^xz",
      // Tabs and line ends between commands, after arguments, in field data.
      "^XA\r\n^FO10,10\t\r\n^FDa\tb\r\nc^FS\n^XZ\n",
      // Everything from 32 up passes the scan, invalid UTF-8 too.
      label("^FDcaf\xC3\xA9 \xE2\x86\x92 \x7F \xC2\x85 \xFF\xFE\xC3^FS"),
      // Field data takes any text, and a bare ^FD is fine.
      label("^FD{}[]()*+?,.|$ ^FD"),
  };
  for (const auto& l : accepted) EXPECT_EQ(checkZPLAllowed(l), "") << l;
}

TEST(ZplAllow, RefusesWithTheSentenceForTheFirstProblem) {
  struct Case { std::string label, want; } cases[] = {
      // The character scan runs first, over the whole label in order.
      {"^XA^FDOil ~5000 mi^FS^XZ", neverSends("~50")},
      {"^XA~JA^XZ", neverSends("~JA")},
      {"^XA~ja^XZ", neverSends("~JA")},
      {"^XA^FDx~", neverSends("~")},
      {"^XA^FDnot\x1B[0m^FS^XZ", kControl},
      {label(std::string("^FDa\0b^FS", 9)), kControl},
      {label("^FDa\vb^FS"), kControl},
      {label("^FDa\fb^FS"), kControl},
      {"^XA\x01~JA^XZ", kControl},
      {"^XA~JA\x01^XZ", neverSends("~JA")},
      {"~JA", neverSends("~JA")},  // before the caret check
      // Not a label at all.
      {"", kNotALabel},
      {" ^XA^XZ", kNotALabel},
      {"XA^XZ", kNotALabel},
      // Commands outside the table, however they are cut.
      {label("^FX comment"), neverSends("^FX")},
      {label("^^FS"), neverSends("^")},
      {"^XA^FS^X", neverSends("^X")},
      {"^XA^FS^x", neverSends("^X")},
      {label("^FDa^b^FS"), neverSends("^B")},  // a caret in field data starts a command
      {label("^A1N,30,30"), neverSends("^A1")},
      // Arguments that do not fit; the shown text is trimmed, at most 24 bytes.
      {label("^A0n,30,30"), unexpected("^A0", "^A0n,30,30")},
      {label("^FO 10,10"), unexpected("^FO", "^FO 10,10")},
      {label("^FO10,\t10"), unexpected("^FO", "^FO10,\t10")},
      {label("^FO1,2,3  \r\n"), unexpected("^FO", "^FO1,2,3")},
      {label("^CI0"), unexpected("^CI", "^CI0")},
      {label("^BQN,2,7"), unexpected("^BQ", "^BQN,2,7")},
      {label("^PW10000"), unexpected("^PW", "^PW10000")},
      {label("^XAjunk"), unexpected("^XA", "^XAjunk")},
      {label("^GFa,8,8,1,FF"), unexpected("^GF", "^GFa,8,8,1,FF")},
      {label("^GB100,100,3,B,0,extra-argument"), unexpected("^GB", "^GB100,100,3,B,0,extra-a…")},
      {label("^GB100,100,3,B,0,extra-a"), unexpected("^GB", "^GB100,100,3,B,0,extra-a")},
      // Only the first refusal is reported.
      {label("^PW1x^LL2x"), unexpected("^PW", "^PW1x")},
      {label("^PW1x^FX"), unexpected("^PW", "^PW1x")},
  };
  for (const auto& c : cases) EXPECT_EQ(checkZPLAllowed(c.label), c.want) << c.label;
}

TEST(ZplAllow, ScanFindsACharacterAtAnyOffset) {
  // The scan passes over plain text several bytes at a time; whatever the
  // alignment, nothing may slip through, and nothing harmless may stop it.
  for (std::size_t at = 0; at <= 24; ++at) {
    auto with = [&](const std::string& s) {
      std::string data(24, 'a');
      data.insert(at, s);
      return "^XA^FD" + data + "^FS^XZ";
    };
    EXPECT_EQ(checkZPLAllowed(with("~xy")), neverSends("~XY")) << at;
    EXPECT_EQ(checkZPLAllowed(with("\x1F")), kControl) << at;
    EXPECT_EQ(checkZPLAllowed(with("\x7F\xFE\x9F\xC3\xA9 }")), "") << at;
  }
}

TEST(ZplAllow, LongestGraphicFieldIsCheckedWhole) {
  const std::string data(512 * 1024, 'F');
  EXPECT_EQ(checkZPLAllowed(label("^FO0,0^GFA,524288,524288,64," + data + "^FS")), "");

  std::string bad = data;
  bad[bad.size() - 10] = '-';
  EXPECT_EQ(checkZPLAllowed(label("^GFA,524288,524288,64," + bad + "^FS")),
            unexpected("^GF", "^GFA,524288,524288,64,FF…"));
}

TEST(ZplAllow, CommandNames) {
  EXPECT_EQ(commandName(""), "");
  EXPECT_EQ(commandName("^"), "^");
  EXPECT_EQ(commandName("^f"), "^F");
  EXPECT_EQ(commandName("^fo10,10"), "^FO");
  EXPECT_EQ(refusedZPL("~ja"), neverSends("~JA"));
}

}  // namespace
}  // namespace navo
