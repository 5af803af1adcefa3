#include "base/text.h"

#include <gtest/gtest.h>

#include "base/format.h"
#include "tests/support/testenv.h"

namespace navo {
namespace {

using namespace std::chrono_literals;

TEST(Text, QuoteLikeGo) {
  struct Case { std::string in, want; } cases[] = {
      {"Zebra 1", "\"Zebra 1\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"tab\tline\n", "\"tab\\tline\\n\""},
      {std::string("nul\0", 4), "\"nul\\x00\""},
      {"\x7f", "\"\\x7f\""},
      {"caf\xC3\xA9 \xE2\x86\x92", "\"caf\xC3\xA9 \xE2\x86\x92\""},
      {"bad\xff", "\"bad\\xff\""},
      {"\xC2\x85", "\"\\u0085\""},
      {"\xEF\xBB\xBF", "\"\\ufeff\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.want) << c.in;
}

TEST(Text, EscapeControlsForOneLogLine) {
  // As %q writes them, without the marks; quotes and backslashes stay.
  struct Case { std::string in, want; } cases[] = {
      {"C:\\Users\\a \"b\"", "C:\\Users\\a \"b\""},
      {"one\ntwo\r\n", "one\\ntwo\\r\\n"},
      {std::string("nul\0\x1b[31m", 9), "nul\\x00\\x1b[31m"},
      {"sep\xE2\x80\xA8 next\xC2\x85", "sep\\u2028 next\\u0085"},
      {"caf\xC3\xA9 \xff", "caf\xC3\xA9 \\xff"},
  };
  for (const auto& c : cases) EXPECT_EQ(escapeControls(c.in), c.want) << c.in;
}

TEST(Text, ClipTextCutsAtACharacterBoundary) {
  struct Case { std::string in; std::size_t max; std::string want; } cases[] = {
      {"short", 200, "short"},
      {std::string(200, 'a'), 200, std::string(200, 'a')},
      {std::string(201, 'a'), 200, std::string(200, 'a') + "\xE2\x80\xA6"},
      {"ab\xC3\xA9", 3, "ab\xE2\x80\xA6"},  // never half of the é
  };
  for (const auto& c : cases) EXPECT_EQ(clipText(c.in, c.max), c.want) << c.in.substr(0, 20);
}

TEST(Text, DurationsLikeGo) {
  struct Case { Duration d; const char* want; } cases[] = {
      {0s, "0s"},       {1s, "1s"},         {30s, "30s"},     {60s, "1m0s"},
      {150s, "2m30s"},  {3600s, "1h0m0s"},  {1500ms, "1.5s"}, {250ms, "250ms"},
      {1500us, "1.5ms"}, {7ns, "7ns"},      {-2s, "-2s"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatDuration(c.d), c.want);
}

TEST(Text, RFC3339DropsTrailingFractionZeros) {
  std::optional<ScopedEnv> tz;
  tz.emplace("TZ", "UTC0");
  const TimePoint base{std::chrono::seconds(1767225600)};  // 2026-01-01T00:00:00Z
  EXPECT_EQ(formatRFC3339(base), "2026-01-01T00:00:00Z");
  EXPECT_EQ(formatRFC3339(base + 120ms), "2026-01-01T00:00:00.12Z");
  EXPECT_EQ(formatRFC3339(base + 5ns), "2026-01-01T00:00:00.000000005Z");
  EXPECT_EQ(formatLogStamp(base + 3723s), "2026/01/01 01:02:03");
  tz.reset();
  tz.emplace("TZ", "XYZ-5:30");  // 5h30m east of UTC
  EXPECT_EQ(formatRFC3339(base), "2026-01-01T05:30:00+05:30");
}

TEST(Text, FormatVerbs) {
  EXPECT_EQ(format("job %d failed: %v", 7, Error("paper out")), "job 7 failed: paper out");
  EXPECT_EQ(format("retry in %s", formatDuration(std::chrono::seconds(16))), "retry in 16s");
  EXPECT_EQ(format("%v later", std::chrono::seconds(90)), "1m30s later");
  EXPECT_EQ(format("printer %q, 100%%", "A \"B\""), "printer \"A \\\"B\\\"\", 100%");
  EXPECT_EQ(format("%d and %d", 1), "1 and %!d(MISSING)");
  EXPECT_EQ(format("%d%", -9223372036854775807LL - 1), "-9223372036854775808%");  // a '%' at the end stands
}

TEST(Text, Helpers) {
  EXPECT_EQ(trimSpace(" \t a b \r\n"), "a b");
  EXPECT_EQ(toUpperASCII("^xa\xC3\xA9"), "^XA\xC3\xA9");
  std::int64_t v = 0;
  EXPECT_TRUE(parseInt64("31857", v));
  EXPECT_EQ(v, 31857);
  EXPECT_FALSE(parseInt64("12x", v));
  EXPECT_FALSE(parseInt64("", v));
  EXPECT_EQ(split("a,,b", ',').size(), 3u);
}

}  // namespace
}  // namespace navo
