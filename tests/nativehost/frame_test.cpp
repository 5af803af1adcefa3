// Frames on the wire: the length prefix, the request limit, the ends of
// input, and the reply's JSON form.
#include <gtest/gtest.h>

#include "nativehost/frame.h"
#include "tests/nativehost/memory_streams.h"

namespace navo {
namespace {

// A length prefix alone.
std::string prefix(std::uint32_t n) {
  // Each byte is cut out with a shift first and a mask second, since >> binds tighter than &. For
  // n = 1048577 (0x100001) the bytes are 01 00 10 00, lowest first.
  return {static_cast<char>(n & 0xFF), static_cast<char>(n >> 8 & 0xFF),
          static_cast<char>(n >> 16 & 0xFF), static_cast<char>(n >> 24 & 0xFF)};
}

TEST(ReadFrame, EndsOfInputAndLimits) {
  // The limit itself is still allowed: the last case sends this many bytes, in pieces of 4096, and
  // must get them all back.
  const std::string mib(kMaxRequestBytes, 'a');
  // Input with NUL bytes is built with an explicit length, because a plain C string would end at
  // the first NUL and "\x05\0\0" would shrink to one byte. The chunk is the most that one read
  // returns, so with 1 readFrame has to put both the prefix and the body together from short
  // reads.
  struct Case {
    const char* name;
    std::string input;
    std::size_t chunk;
    std::optional<std::string> body;  // none: end of input
  } cases[] = {
      {"nothing", "", SIZE_MAX, std::nullopt},
      {"one prefix byte", std::string("\x05", 1), SIZE_MAX, std::nullopt},
      {"three prefix bytes", std::string("\x05\0\0", 3), SIZE_MAX, std::nullopt},
      {"empty frame", std::string(4, '\0'), SIZE_MAX, ""},
      {"short body", prefix(10) + "abc", SIZE_MAX, std::nullopt},
      {"byte by byte", frame("{\"type\":\"status\"}"), 1, "{\"type\":\"status\"}"},
      {"exactly the limit", frame(mib), 4096, mib},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryInput in(c.input, c.chunk);
    auto got = readFrame(in);
    // This asks whether a body is expected, not whether it is empty. Four zero bytes are a real
    // frame with the body "", which must not be taken for the end of input.
    if (c.body) {
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(*got, *c.body);
    } else {
      ASSERT_FALSE(got);
      EXPECT_TRUE(got.error().is(errEndOfInput)) << got.error().message();
    }
  }
}

// The prefix announces 1048577 bytes and the body really is there, so a refusal can only come from
// the limit.
TEST(ReadFrame, OverTheLimitIsAnErrorAndTheBodyStaysUnread) {
  MemoryInput in(prefix(kMaxRequestBytes + 1) + std::string(kMaxRequestBytes + 1, 'a'));
  auto got = readFrame(in);
  ASSERT_FALSE(got);
  EXPECT_FALSE(got.error().is(errEndOfInput));
  EXPECT_EQ(got.error().message(), "request of 1048577 bytes is over the 1048576-byte limit");
  // Just the prefix was taken from the stream, so the length is judged before any of the body is
  // read.
  EXPECT_EQ(in.consumed(), 4u);

  // All four bytes are 0xFF, the largest length a prefix can hold. The message must show
  // 4294967295, so the bytes may not be read as signed values. No body follows, which again needs
  // the limit check to come first.
  MemoryInput huge(std::string("\xff\xff\xff\xff", 4));
  EXPECT_EQ(readFrame(huge).error().message(),
            "request of 4294967295 bytes is over the 1048576-byte limit");
}

TEST(ReadFrame, ReadFailures) {
  // Inside the prefix the stream's error comes back; inside the body the
  // session is simply over.
  MemoryInput inPrefix(frame("{}"), SIZE_MAX, 2);
  auto a = readFrame(inPrefix);
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().message(), "the pipe broke");
  EXPECT_FALSE(a.error().is(errEndOfInput));

  // Six bytes are served before the stream fails: the whole prefix and two of the 17 body bytes.
  // The stream's own message is dropped here and errEndOfInput takes its place.
  MemoryInput inBody(frame("{\"type\":\"status\"}"), SIZE_MAX, 6);
  auto b = readFrame(inBody);
  ASSERT_FALSE(b);
  EXPECT_TRUE(b.error().is(errEndOfInput));
}

// The 300-letter name pushes the body past 255 bytes, so that the second prefix byte is not zero
// and the byte order shows: 324 is 0x144, sent as 44 01 00 00.
TEST(WriteFrame, LittleEndianPrefixThenCompactJSON) {
  MemoryOutput out;
  ASSERT_TRUE(writeFrame(out, Reply{{"ok", true}, {"printer", std::string(300, 'p')}}));
  const std::string body = "{\"ok\":true,\"printer\":\"" + std::string(300, 'p') + "\"}";
  EXPECT_EQ(out.data.substr(0, 4), std::string("\x44\x01\0\0", 4));  // 324
  EXPECT_EQ(out.data.substr(4), body);
  EXPECT_EQ(body.size(), 0x144u);
}

// The first stream refuses its first write, so nothing may arrive. The second accepts one write
// and refuses the next, and the 4 bytes it holds show that the prefix goes out in a write of its
// own.
TEST(WriteFrame, FailedPrefixStopsBeforeTheBody) {
  MemoryOutput first(0);
  auto a = writeFrame(first, failureReply("x"));
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().message(), "the reader went away");
  EXPECT_TRUE(first.data.empty());

  MemoryOutput second(1);
  EXPECT_FALSE(writeFrame(second, failureReply("x")));
  EXPECT_EQ(second.data.size(), 4u);
}

// The reply's own members come out sorted by name (id, ok, printers) whatever order they were
// given in. Objects inside an ordered_json value keep their order: name stays before is_default,
// which sorting would swap.
TEST(ReplyJSON, MembersSortedAndNestedOrderKept) {
  ordered_json printers = ordered_json::array();
  printers.push_back(ordered_json{{"name", "Zebra"}, {"is_default", true}});
  const Reply r{{"ok", true}, {"printers", printers}, {"id", 7.0}};
  EXPECT_EQ(encodeReply(r), R"({"id":7,"ok":true,"printers":[{"name":"Zebra","is_default":true}]})");
  EXPECT_EQ(encodeReply(Reply{{"ok", true}, {"printers", ordered_json::array()}}),
            R"({"ok":true,"printers":[]})");
}

// Plain digits are used from 0.000001 up to below 1e21, and an exponent outside that range. Long
// values keep the shortest digits that read back as the same double, filled up with zeros, as in
// 12345678901234567000. The literal 9007199254740993.0 is 2^53 + 1, which a double cannot hold, so
// it is already ...992 before it is formatted.
TEST(ReplyJSON, Numbers) {
  const struct {
    double in;
    const char* out;
  } cases[] = {
      {7, "7"},
      {-7, "-7"},
      {0, "0"},
      {0.5, "0.5"},
      {-2.25, "-2.25"},
      {0.1, "0.1"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1.5e300, "1.5e+300"},
      {12345678901234567890.0, "12345678901234567000"},
      {123456789012345678901234.0, "1.2345678901234569e+23"},
      {0.000001, "0.000001"},
      {0.0000001, "1e-7"},
      {1.25e-10, "1.25e-10"},
      {9007199254740993.0, "9007199254740992"},
      {3.141592653589793, "3.141592653589793"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatJSONNumber(c.in), c.out) << c.out;
}

TEST(ReplyJSON, TextEscapes) {
  const struct {
    std::string in;
    const char* out;
  } cases[] = {
      {"plain — text → ok é", "\"plain — text → ok é\""},
      {"\"q\" \\", R"("\"q\" \\")"},
      {"a\nb\rc\td\be\ff", R"("a\nb\rc\td\be\ff")"},
      {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\x7f\""},
      {"<b>&amp;", R"("\u003cb\u003e\u0026amp;")"},
      {"\xe2\x80\xa8 \xe2\x80\xa9", R"("\u2028 \u2029")"},
      {"bad \xff byte \xc3", R"("bad \ufffd byte \ufffd")"},
  };
  for (const auto& c : cases) EXPECT_EQ(encodeReply(Reply{{"error", c.in}}), std::string("{\"error\":") + c.out + "}");
}

}  // namespace
}  // namespace navo
