// The JSON reader gives the value and the errors of the library's own
// reader, while moving strings out of its buffer.
#include "base/json.h"

#include <gtest/gtest.h>

#include <string>

#include "base/text.h"

namespace navo {
namespace {

TEST(ParseJSON, ReadsWhatTheLibraryReads) {
  const std::string big(1 << 20, 'F');
  const std::string texts[] = {
      "null", "true", "-12", "18446744073709551615", "1.5e3", R"("a\u00e9\ud83d\ude00\n")",
      "[]", "{}", "[[], {}, [[1, 2], {\"a\": [null]}]]",
      R"({"jobs": [{"id": 1, "data": "^XA^XZ", "printer": {"kind": "network"}}, {"id": 2}], "n": 0})",
      R"({"a": 1, "a": 2, "A": [3]})",  // a repeated name keeps the last value
      // Long strings: plain ones, as keys and values, and ones the reader
      // must decode (an escape, UTF-8 text).
      R"({"label": ")" + big + R"(", "after": [")" + big + R"("], ")" + big + R"(": 1})",
      R"([")" + big + R"(\n", ")" + big + "\xc3\xa9\xe2\x82\xac" + R"(", "short"])",
      " \t\n[1]\n",
  };
  for (const std::string& t : texts) {
    auto got = parseJSON(t);
    ASSERT_TRUE(got) << t.substr(0, 80) << ": " << got.error().message();
    EXPECT_EQ(*got, json::parse(t)) << t.substr(0, 80);
  }
}

TEST(ParseJSON, ErrorsAreTheLibrarysWithoutItsTag) {
  const std::string big(1 << 20, 'F');
  const std::string texts[] = {
      "", "[1,]", "{\"a\" 1}", "[1] 2", "\"\\x\"", "{\"a\": tru}", "[\"\xff\"]", "[[[[[",
      // Around long strings: the error's place and token are the text's own.
      "[\"" + big + "\", 1,]", "{\"a\" \"" + big + "\"}", "[\"" + big + "\xff\"]", "[\"" + big,
  };
  for (const std::string& t : texts) {
    auto got = parseJSON(t);
    ASSERT_FALSE(got) << t.substr(0, 80);
    std::string want;
    try {
      (void)json::parse(t);
    } catch (const json::exception& e) {
      want = e.what();
      want = want.substr(want.find("] ") + 2);
    }
    EXPECT_EQ(got.error().message(), clipText(want)) << t.substr(0, 80);
  }
  EXPECT_EQ(parseJSON(std::string("[1]\0", 4)).error().message(), "syntax error at byte 4: a NUL byte is not JSON");
}

// Lines put together by hand quote their texts exactly as the writer would.
TEST(QuoteJSON, WritesWhatTheWriterWrites) {
  const std::string texts[] = {
      "", "sim-token-1", "a b~", "say \"hi\"", "C:\\labels", "tab\there", "line\n", std::string("nul\0", 4),
      "\x7f", "caf\xc3\xa9 \xe2\x82\xac", "cut \xc3", "\xff\xfe",
  };
  for (const std::string& t : texts) EXPECT_EQ(quoteJSON(t), dumpJSON(ordered_json(t))) << t;
}

}  // namespace
}  // namespace navo
