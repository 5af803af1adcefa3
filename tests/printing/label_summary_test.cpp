// The recent labels' summaries: field data in order, ^FH decoded, cut short.
#include "printing/label_summary.h"

#include <gtest/gtest.h>

namespace navo {
namespace {

TEST(LabelSummary, FieldDataInOrder) {
  const struct {
    const char* name;
    std::string zpl;
    std::string want;
  } cases[] = {
      {"fields joined", "^XA^FO20,20^A0N,30^FDOil change^FS^FO20,60^FDNext 5,000 km^FS^XZ",
       "Oil change · Next 5,000 km"},
      {"barcode data counts, ^FV too", "^XA^BCN,60^FD12345^FS^FVvariable^FS^XZ", "12345 · variable"},
      {"no field data", "^XA^FO10,10^GB100,100,3^FS^XZ", ""},
      {"empty and blank fields left out", "^XA^FD^FS^FD   ^FS^FDx^FS^XZ", "x"},
      {"line ends and tabs become one space", "^XA^FD  two\r\n\tlines ^FS^XZ", "two lines"},
      {"lower-case commands", "^xa^fdsmall^fs^xz", "small"},
      {"data runs to the next command without ^FS", "^XA^FDopen^XZ", "open"},
      {"^FH with the default indicator", "^XA^FH^FDCaf_C3_A9 _E2_9C_93^FS^XZ", "Café ✓"},
      {"^FH with its own indicator", "^XA^FH\\^FD50\\25 off_20^FS^XZ", "50% off_20"},
      {"^FH ends with its field", "^XA^FH^FDa_41^FS^FDb_41^FS^XZ", "aA · b_41"},
      {"an escape cut short stays", "^XA^FH^FDend_4^FS^XZ", "end_4"},
      {"decoded bytes that are not UTF-8", "^XA^FH^FDbad_FF^FS^XZ", "bad\xEF\xBF\xBD"},
      {"decoded controls read as a space", "^XA^FH^FDa_0Ab^FS^XZ", "a b"},
      {"a tilde command ends a field", "^XA^FDtext~JA^XZ", "text"},
      {"ZPL cut off after ^", "^XA^FDx^FS^", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(labelSummary(c.zpl), c.want) << c.name;
}

TEST(LabelSummary, CutAfterSixtyCharactersNotBytes) {
  const std::string field(70, 'e');
  EXPECT_EQ(labelSummary("^XA^FD" + field + "^FS^XZ"), std::string(60, 'e') + "…");
  std::string accents;
  for (int i = 0; i < 70; ++i) accents += "é";
  std::string want;
  for (int i = 0; i < 60; ++i) want += "é";
  EXPECT_EQ(labelSummary("^XA^FD" + accents + "^FS^XZ"), want + "…");
  EXPECT_EQ(labelSummary("^XA^FD" + std::string(60, 'x') + "^FS^XZ"), std::string(60, 'x'));
  // A cut right after a separator drops its trailing space.
  EXPECT_EQ(labelSummary("^XA^FDab^FS^FDcd^FS^XZ", 3), "ab…");
  // A label of megabytes is read only as far as the summary needs.
  std::string big = "^XA";
  for (int i = 0; i < 200000; ++i) big += "^FDfield^FS";
  EXPECT_EQ(labelSummary(big).size(), std::string("field · ").size() * 7 + std::string("fiel…").size());
}

}  // namespace
}  // namespace navo
