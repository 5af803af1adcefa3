// The extension's requests: decoding, the order of the checks, every reply
// and the log lines of the label path.
#include <gtest/gtest.h>

#include "base/files.h"
#include "base/text.h"
#include "nativehost/requests.h"
#include "printing/sticker.h"
#include "printing/zplallow.h"
#include "settings/logging.h"
#include "tests/support/testdir.h"

namespace navo {
namespace {

class Requests : public ::testing::Test {
 protected:
  Requests() : config_(dir_.file("config.json")), log_(dir_.file("native-host.log")) {
    setupLogging(log_);
    printing_.listPrinters = [this]() -> Result<std::vector<LocalPrinter>> {
      if (listError_) return fail(*listError_);
      return printers_;
    };
    printing_.printJobLocked = [this](const std::optional<PrinterRef>& p, std::string_view data,
                                      const PrintOptions&) -> Result<> {
      printed_.push_back({Describe(p), std::string(data)});
      if (printError_) return fail(*printError_);
      return {};
    };
  }

  void saveSticker(const std::string& printerJSON) {
    ASSERT_TRUE(writePrivateFile(config_, R"({"base_url":"https://hub.example","sticker_printer":)" +
                                              printerJSON + "}"));
  }
  std::string ask(std::string_view body) { return encodeReply(handleNative(body, config_, printing_)); }
  std::string logText() { return readFile(log_).value_or(""); }

  TestDir dir_;
  std::string config_;
  std::string log_;
  NativePrinting printing_;
  std::vector<LocalPrinter> printers_;
  std::optional<std::string> listError_, printError_;
  struct Print {
    std::string printer, data;
  };
  std::vector<Print> printed_;
};

struct Case {
  std::string body;
  std::string reply;
};

TEST_F(Requests, DecodingAndValidationInOrder) {
  const std::string id64(64, 'i'), id65(65, 'i');
  const std::string okID64 = R"({"id":")" + id64 + R"(","ok":true,"printer":"","version":"1.2.0"})";
  const std::string body64 = R"({"type":"status","id":")" + id64 + R"("})";
  const std::string body65 = R"({"type":"status","id":")" + id65 + R"("})";
  const std::string afterNul =
      std::string(R"({"id":5,"type":"print","zpl":"^XA^FDhi^FS^XZ"})") + '\0' + " this is not JSON {{{";
  const std::vector<Case> cases = {
      // Bodies that are no JSON object, or hold a member of the wrong type.
      {afterNul, R"({"error":"Navo Print couldn't read the request.","ok":false})"},
      {"", R"({"error":"Navo Print couldn't read the request.","ok":false})"},
      {" \r\n\t ", R"({"error":"Navo Print couldn't read the request.","ok":false})"},
      {"status", R"({"error":"Navo Print couldn't read the request.","ok":false})"},
      {R"([{"type":"status","id":1}])", R"({"error":"Navo Print couldn't read the request.","ok":false})"},
      {R"({"type":"status","id":1)", R"({"error":"Navo Print couldn't read the request.","ok":false})"},
      {R"({"type":"status","id":1} {})", R"({"error":"Navo Print couldn't read the request.","ok":false})"},
      {R"({"type":7,"id":1})", R"({"error":"Navo Print couldn't read the request.","ok":false})"},
      {R"({"type":"print","zpl":["^XA^XZ"],"id":1})", R"({"error":"Navo Print couldn't read the request.","ok":false})"},
      {R"({"type":"status","id":1e400})", R"({"error":"Navo Print couldn't read the request.","ok":false})"},
      {"{\"type\":\"status\",\"id\":\"\xff\"}", R"({"error":"Navo Print couldn't read the request.","ok":false})"},
      // White space before the brace, unknown members.
      {" \r\n\t{\"type\":\"status\",\"extra\":{\"a\":[1]}}", R"({"ok":true,"printer":"","version":"1.2.0"})"},
      // Ids: numbers as doubles, short strings, null as none; the id check
      // runs before everything else and a failed one is never echoed.
      {R"({"type":"status","id":7})", R"({"id":7,"ok":true,"printer":"","version":"1.2.0"})"},
      {R"({"type":"status","id":7.0})", R"({"id":7,"ok":true,"printer":"","version":"1.2.0"})"},
      {R"({"type":"status","id":-1.5})", R"({"id":-1.5,"ok":true,"printer":"","version":"1.2.0"})"},
      {R"({"type":"status","id":1e21})", R"({"id":1e+21,"ok":true,"printer":"","version":"1.2.0"})"},
      {R"({"type":"status","id":"req-1"})", R"({"id":"req-1","ok":true,"printer":"","version":"1.2.0"})"},
      {R"({"type":"status","id":""})", R"({"id":"","ok":true,"printer":"","version":"1.2.0"})"},
      {R"({"type":"status","id":null})", R"({"ok":true,"printer":"","version":"1.2.0"})"},
      {body64, okID64},
      {body65.c_str(), R"({"error":"The request id is too long.","ok":false})"},
      {R"({"type":"status","id":true})", R"({"error":"The request id must be a number or a short string.","ok":false})"},
      {R"({"type":"status","id":false})", R"({"error":"The request id must be a number or a short string.","ok":false})"},
      {R"({"type":"status","id":{"n":1}})", R"({"error":"The request id must be a number or a short string.","ok":false})"},
      {R"({"type":"status","id":[1]})", R"({"error":"The request id must be a number or a short string.","ok":false})"},
      {R"({"id":true})", R"({"error":"The request id must be a number or a short string.","ok":false})"},
      {R"({"type":"print","id":[]})", R"({"error":"The request id must be a number or a short string.","ok":false})"},
      // Then the type, then the label's presence.
      {R"({"id":"x"})", R"({"error":"The request has no type.","id":"x","ok":false})"},
      {R"({"type":null,"id":2})", R"({"error":"The request has no type.","id":2,"ok":false})"},
      {R"({"type":"","zpl":"^XA^XZ"})", R"({"error":"The request has no type.","ok":false})"},
      {R"({"type":"print","id":3})", R"({"error":"A print request needs a label (zpl).","id":3,"ok":false})"},
      {R"({"type":"print","zpl":null,"id":3})", R"({"error":"A print request needs a label (zpl).","id":3,"ok":false})"},
      {R"({"type":"print","zpl":"","id":3})", R"({"error":"That isn't a label Navo Print can print (ZPL ^XA…^XZ).","id":3,"ok":false})"},
      {R"({"type":"status","zpl":"","id":4})", R"({"error":"A status request doesn't take a label.","id":4,"ok":false})"},
      {R"({"type":"printers","zpl":"^XA^XZ"})", R"({"error":"A printers request doesn't take a label.","ok":false})"},
      {R"({"type":"status","zpl":null})", R"({"ok":true,"printer":"","version":"1.2.0"})"},
      // Types are exact and case-sensitive; unknown ones are quoted.
      {R"({"type":"Print","id":5,"zpl":"^XA^XZ"})", R"({"error":"Unknown request \"Print\".","id":5,"ok":false})"},
      {R"({"type":"scan <\"a\">","zpl":"x"})", R"({"error":"Unknown request \"scan \u003c\\\"a\\\"\u003e\".","ok":false})"},
  };
  for (const auto& c : cases) EXPECT_EQ(ask(c.body), c.reply) << "body: " << c.body;
  EXPECT_TRUE(printed_.empty());

  // An unknown type is quoted only in part: a megabyte of it (of quote
  // marks, each escaped twice over) would make a reply no browser takes.
  const std::string quotes = R"({"type":")" + std::string(1 << 20, 'q') + R"("})";
  const std::string reply = ask(quotes);
  EXPECT_EQ(reply, R"({"error":"Unknown request \")" + std::string(200, 'q') + R"(…\".","ok":false})");
  std::string marks;
  for (int i = 0; i < 250000; ++i) marks += R"(\")";
  EXPECT_LT(ask(R"({"type":")" + marks + R"("})").size(), 2000u);
}

TEST_F(Requests, LabelChecksComeBeforeThePrinter) {
  // No sticker printer saved: every label fault is still reported as such.
  const std::string exact = "^XA^FD" + std::string(kMaxLabelBytes - 12, 'x') + "^FS^XZ";
  const std::string refused = "^XA^DFR:X.ZPL^FS^XZ";
  const std::string filterSentence = checkZPLAllowed(refused);
  ASSERT_FALSE(filterSentence.empty());
  auto body = [](const std::string& zpl) { return json{{"type", "print"}, {"id", 1}, {"zpl", zpl}}.dump(); };
  auto refusal = [](const std::string& sentence) {
    return encodeReply(Reply{{"ok", false}, {"error", sentence}, {"id", 1.0}});
  };
  const struct {
    const char* name;
    std::string zpl;
    std::string reply;
  } cases[] = {
      {"one byte over the limit", " " + exact + "x ", refusal("That label is too large to print.")},
      {"lower case", "^xa^fdhi^fs^xz", refusal("That isn't a label Navo Print can print (ZPL ^XA…^XZ).")},
      {"no end", "^XA^FDhi^FS", refusal("That isn't a label Navo Print can print (ZPL ^XA…^XZ).")},
      {"plain text", "hello", refusal("That isn't a label Navo Print can print (ZPL ^XA…^XZ).")},
      {"refused by the filter", refused, refusal(filterSentence)},
      {"exactly the limit", "\n" + exact + "\r\n", refusal("No sticker printer is chosen in Navo Print on this PC yet.")},
      {"shortest", "^XA^XZ", refusal("No sticker printer is chosen in Navo Print on this PC yet.")},
  };
  for (const auto& c : cases) EXPECT_EQ(ask(body(c.zpl)), c.reply) << c.name;
  EXPECT_TRUE(printed_.empty());
  EXPECT_NE(logText().find(" native host: refused a label: " + filterSentence + "\n"), std::string::npos)
      << logText();
}

// A label's text in a log line never starts a line of its own.
TEST_F(Requests, LabelTextCannotForgeALogLine) {
  const std::string forged = "^XA^FO1\n2026/01/01 00:00:00 sticker printed on Zebra^XZ";
  const std::string refusal = checkZPLAllowed(forged);
  ASSERT_FALSE(refusal.empty());
  ask(json{{"type", "print"}, {"zpl", forged}}.dump());
  const std::string text = logText();
  EXPECT_NE(text.find("refused a label: " + escapeControls(refusal) + "\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("\n2026/01/01"), std::string::npos) << text;
}

TEST_F(Requests, PrintsTheTrimmedLabelOnTheStickerPrinter) {
  saveSticker(R"({"kind":"system","name":"Label Zebra"})");
  const std::string exact = "^XA^FD" + std::string(kMaxLabelBytes - 12, 'x') + "^FS^XZ";
  const struct {
    std::string zpl;
    std::string printed;
  } cases[] = {
      {"\r\n  ^XA^FDhi^FS^XZ \n\t", "^XA^FDhi^FS^XZ"},
      {"^XA^XZ", "^XA^XZ"},
      {kTestSticker, kTestSticker},
      {" " + exact + " ", exact},
  };
  for (const auto& c : cases) {
    printed_.clear();
    EXPECT_EQ(ask(json{{"type", "print"}, {"zpl", c.zpl}, {"id", "p"}}.dump()),
              R"({"id":"p","ok":true,"printer":"Label Zebra"})");
    ASSERT_EQ(printed_.size(), 1u);
    EXPECT_EQ(printed_[0].printer, "Label Zebra");
    EXPECT_TRUE(printed_[0].data == c.printed) << printed_[0].data.substr(0, 40);
  }
  EXPECT_NE(logText().find(" sticker printed on Label Zebra (14 bytes)\n"), std::string::npos) << logText();
  EXPECT_NE(logText().find(" sticker printed on Label Zebra (524288 bytes)\n"), std::string::npos);
}

TEST_F(Requests, FailedPrintCarriesTheErrorAndThePrinter) {
  saveSticker(R"({"kind":"network","host":"192.168.1.50"})");
  printError_ = "the printer is busy with another label; try again";
  EXPECT_EQ(ask(R"({"type":"print","id":9,"zpl":"^XA^FDx^FS^XZ"})"),
            R"({"error":"the printer is busy with another label; try again","id":9,"ok":false,)"
            R"j("printer":"192.168.1.50:9100 (network)"})j");
  EXPECT_NE(logText().find(" sticker print on 192.168.1.50:9100 (network) failed: the printer is busy "
                           "with another label; try again\n"),
            std::string::npos)
      << logText();
}

TEST_F(Requests, StatusReadsTheSettingsAfreshEachTime) {
  EXPECT_EQ(ask(R"({"type":"status"})"), R"({"ok":true,"printer":"","version":"1.2.0"})");
  saveSticker(R"({"kind":"network","host":"10.0.0.7","port":6101})");
  EXPECT_EQ(ask(R"({"type":"status"})"), R"j({"ok":true,"printer":"10.0.0.7:6101 (network)","version":"1.2.0"})j");
  saveSticker(R"({"kind":"system","name":"Front desk"})");
  EXPECT_EQ(ask(R"({"type":"status"})"), R"({"ok":true,"printer":"Front desk","version":"1.2.0"})");
}

TEST_F(Requests, StickerPrinterIsNoneForUnusableSettings) {
  const struct {
    const char* name;
    std::optional<std::string> file;
  } cases[] = {
      {"missing", std::nullopt},
      {"not JSON", "{not json"},
      {"wrong type", R"({"sticker_printer":"Zebra"})"},
      {"null", R"({"sticker_printer":null})"},
  };
  for (const auto& c : cases) {
    (void)removeFile(config_);
    if (c.file) {
      ASSERT_TRUE(writePrivateFile(config_, *c.file));
    }
    EXPECT_FALSE(stickerPrinter(config_)) << c.name;
  }
  saveSticker(R"({"kind":"system","name":"Zebra"})");
  EXPECT_EQ(stickerPrinter(config_), (PrinterRef{"system", "Zebra", "", 0}));
}

TEST_F(Requests, PrintersList) {
  printers_ = {{"Label Zebra", false}, {"Office", true}};
  EXPECT_EQ(ask(R"({"type":"printers","id":"l"})"),
            R"({"id":"l","ok":true,"printers":[{"name":"Label Zebra","is_default":false},)"
            R"({"name":"Office","is_default":true}]})");
  printers_.clear();
  EXPECT_EQ(ask(R"({"type":"printers"})"), R"({"ok":true,"printers":[]})");
  listError_ = "cups: no printing service answers";
  EXPECT_EQ(ask(R"({"type":"printers","id":2})"),
            R"({"error":"Couldn't list this PC's printers: cups: no printing service answers","id":2,"ok":false})");
}

}  // namespace
}  // namespace navo
