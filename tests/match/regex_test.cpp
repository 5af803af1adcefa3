// The linear-time matcher: the supported syntax, anchors and search, refused
// syntax, and long texts; each case runs on the DFA and on the NFA simulation.
#include "match/regex.h"

#include <gtest/gtest.h>

#include <string>

#include "match/byte_run.h"

namespace navo {
namespace {

// Both engines must agree on every case.
void expectMatch(std::string_view pattern, std::string_view text, bool want) {
  for (std::size_t maxStates : {Regex::kDefaultMaxDfaStates, std::size_t{0}}) {
    auto re = Regex::compile(pattern, maxStates);
    ASSERT_TRUE(re) << pattern << ": " << re.error().message();
    EXPECT_EQ(re->matches(text), want)
        << "pattern " << pattern << " text \"" << text << "\" dfa " << re->usesDfa();
  }
}

TEST(Regex, MatchesTheSupportedSyntax) {
  struct Case { const char* pattern; std::string text; bool want; } cases[] = {
      // Anchored whole-text matches, as the label filter writes them.
      {R"(^\s*$)", "", true},
      {R"(^\s*$)", " \t\r\n\f", true},
      {R"(^\s*$)", "\v", false},  // vertical tab is not \s
      {R"(^\s*$)", "x", false},
      {R"(^\d{1,4}\s*$)", "9999", true},
      {R"(^\d{1,4}\s*$)", "10000", false},
      {R"(^\d{1,4}\s*$)", "", false},
      {R"(^\d{1,4}\s*$)", "12 \r\n", true},
      {R"(^\d{1,4}\s*$)", " 12", false},
      {R"(^\d{1,4}\s*$)", "1 2", false},
      {R"(^\d{2}$)", "12", true},
      {R"(^\d{2}$)", "1", false},
      {R"(^\d{2}$)", "123", false},
      {R"(^[LCRJ]$)", "J", true},
      {R"(^[LCRJ]$)", "l", false},
      {R"(^[2-6]$)", "6", true},
      {R"(^[2-6]$)", "7", false},
      {R"(^[0-9A-Za-z:,!]*$)", "FF00:,!az09", true},
      {R"(^[0-9A-Za-z:,!]*$)", "FF-00", false},
      {R"(^\d,\d(,[BW],\d)?\s*$)", "1,2", true},
      {R"(^\d,\d(,[BW],\d)?\s*$)", "1,2,B,8 ", true},
      {R"(^\d,\d(,[BW],\d)?\s*$)", "1,2,B", false},
      {R"(^\d,\d(,[BW],\d)?\s*$)", "1,2,B,8,B,8", false},
      // Groups under other repetitions, including ones that match empty.
      {R"(^(ab)*$)", "ababab", true},
      {R"(^(ab)*$)", "ababa", false},
      {R"(^(a*)*$)", "aaaa", true},
      {R"(^(a?){3}b$)", "aab", true},
      {R"(^(a?){3}b$)", "aaaab", false},
      {R"(^a{0}b$)", "b", true},
      // Unanchored patterns search, like RE2's PartialMatch.
      {"bc", "abcd", true},
      {"bc", "acbd", false},
      {"a*", "zzz", true},
      {"", "", true},
      {"^b", "ab", false},
      {"a$", "ba", true},
      {"a$", "ab", false},
      {"a$", "a\n", false},  // $ is the very end, not before a final line end
      {"^$", "", true},
      {"$^", "", true},
      {"x^", "x", false},
      // Escaped punctuation and escapes inside classes.
      {R"(^\^\$\(\)\[\]\{\}\?\*\.\\$)", R"(^$()[]{}?*.\)", true},
      {R"(^[\d\s-]*$)", "1 2-3", true},
      {R"(^[\]\-]$)", "-", true},
      {R"(^[-a]$)", "-", true},
      {R"(^[a-]$)", "-", true},
      // Texts are bytes: no class admits a non-ASCII byte, and NUL is ordinary.
      {R"(^[0-9A-Za-z]*$)", "caf\xC3\xA9", false},
      {"^a", std::string("a\0b", 3), true},
      {"b$", std::string("a\0b", 3), true},
  };
  for (const auto& c : cases) expectMatch(c.pattern, c.text, c.want);
}

TEST(Regex, RefusesSyntaxOutsideTheSubset) {
  const std::string deep = std::string(65, '(') + "a" + std::string(65, ')');
  const std::string refused[] = {
      "a|b",   "a+",     ".",      "[^a]",   "a{2,}",  "a{,2}",  "a{2",   "a{x}",
      "a{3,2}", "a{1001}", "*a",    "^*",     "a**",    "a?*",    "(a",     "a)",
      "(?:a)", "[a",     "[]",     "[z-a]",  "[\\d-z]", "\\w",    "\\b",    "\\n",
      "\\1",   "a\\",    "]",      "}",      "caf\xC3\xA9", "[\xC3\xA9]", "[[:alpha:]]",
      "((a{1000}){1000}){1000}", "((((){1000}){1000}){1000}){1000}", deep,
  };
  for (const std::string& p : refused) {
    auto re = Regex::compile(p);
    ASSERT_FALSE(re) << p;
    EXPECT_NE(re.error().message().find("unsupported pattern"), std::string::npos) << p;
  }
  auto re = Regex::compile("a|b");
  ASSERT_FALSE(re);
  EXPECT_EQ(re.error().message(), "unsupported pattern \"a|b\": alternation (|) is not supported at byte 1");
}

TEST(Regex, LongTextsNeedNoStackOrBacktracking) {
  const std::string graphic = "A,1,1,1," + std::string(512 * 1024, 'F') + "\r\n";
  std::string nearMiss = graphic;
  nearMiss[nearMiss.size() / 2] = '-';
  // A pattern that backtracking engines take exponential time on.
  const std::string as(64 * 1024, 'a');
  for (std::size_t maxStates : {Regex::kDefaultMaxDfaStates, std::size_t{0}}) {
    auto gf = Regex::compile(R"(^A,\d{1,7},\d{1,7},\d{1,4},[0-9A-Za-z:,!]*\s*$)", maxStates);
    ASSERT_TRUE(gf);
    EXPECT_TRUE(gf->matches(graphic));
    EXPECT_FALSE(gf->matches(nearMiss));
    auto nested = Regex::compile(R"(^(a*)*b$)", maxStates);
    ASSERT_TRUE(nested);
    EXPECT_FALSE(nested->matches(as));
    EXPECT_TRUE(nested->matches(as + "b"));
  }
}

TEST(Regex, FallsBackToSimulationWhenTheDfaWouldBeTooLarge) {
  // The byte 13 places from the end must be an a: 2^13 DFA states.
  auto re = Regex::compile(R"([ab]*a[ab]{12}$)");
  ASSERT_TRUE(re);
  EXPECT_FALSE(re->usesDfa());
  EXPECT_TRUE(re->matches("bbbbabbbbbbbbbbbb"));
  EXPECT_FALSE(re->matches("bbbbbabbbbbbbbbbb"));
  auto table = Regex::compile(R"(^A,\d{1,7},\d{1,7},\d{1,4},[0-9A-Za-z:,!]*\s*$)");
  ASSERT_TRUE(table);
  EXPECT_TRUE(table->usesDfa());
}

// Every prefix length and every place of the first outsider, so the vector
// steps of 32 and 16 bytes and the table tail all meet one.
TEST(ByteRun, SpanStopsAtTheFirstByteOutsideTheSet) {
  ByteRun::Bytes hex, ranges9, high, none;
  for (const char c : std::string("0123456789ABCDEFabcdef")) hex.set(static_cast<unsigned char>(c));
  for (int b = 0; b < 18; b += 2) ranges9.set(b);  // nine ranges: too many for the vector test
  for (int b = 0x7F; b < 256; ++b) high.set(b);
  const struct {
    const char* name;
    ByteRun::Bytes set;
    unsigned char inside, outside;
  } cases[] = {
      {"hex", hex, 'F', 'G'},     {"hex low edge", hex, '0', '/'}, {"hex high edge", hex, 'f', 'g'},
      {"nine ranges", ranges9, 16, 17}, {"top range", high, 0xFF, 0x7E}, {"top range edge", high, 0x7F, 0x00},
  };
  for (const auto& c : cases) {
    const ByteRun run(c.set);
    for (std::size_t n : {0, 1, 15, 16, 17, 31, 32, 33, 70}) {
      std::basic_string<unsigned char> text(n, c.inside);
      EXPECT_EQ(run.span(text.data(), n), n) << c.name << " n " << n;
      for (std::size_t at = 0; at < n; ++at) {
        text[at] = c.outside;
        EXPECT_EQ(run.span(text.data(), n), at) << c.name << " n " << n << " at " << at;
        text[at] = c.inside;
      }
    }
  }
  const unsigned char some[] = "abc";
  EXPECT_EQ(ByteRun(none).span(some, 3), 0u);
  EXPECT_EQ(ByteRun(~none).span(some, 3), 3u);
}

TEST(Regex, MatchUntilStopReadsThePrefixBeforeTheFirstStop) {
  Regex::Bytes stops;
  stops.set('^');
  stops.set('~');
  const std::string data(100, 'F');
  const struct {
    const char* pattern;
    std::string text;
    bool matched;
    std::size_t end;
  } cases[] = {
      {R"(^\d{1,4}\s*$)", "12^FS", true, 2},
      {R"(^\d{1,4}\s*$)", "12", true, 2},
      {R"(^\d{1,4}\s*$)", "", false, 0},
      {R"(^\d{1,4}\s*$)", "^", false, 0},
      {R"(^\d{1,4}\s*$)", "x2^", false, 1},  // settled at the x
      {R"(^[0-9A-F]*$)", data + "~" + data, true, 100},
      {R"(^[0-9A-F]*$)", data + "^", true, 100},
      {R"(^[0-9A-F]*$)", data + "G^", false, 101},
      {R"([\^]$)", "a^", false, 1},  // a stop byte ends the text even where the pattern wants it
      {R"(a)", "xa^bc", true, 2},  // unanchored: settled once a matches
  };
  for (const auto& c : cases) {
    for (std::size_t maxStates : {Regex::kDefaultMaxDfaStates, std::size_t{0}}) {
      auto re = Regex::compile(c.pattern, maxStates, stops);
      ASSERT_TRUE(re) << c.pattern;
      const auto r = re->matchUntilStop(c.text);
      EXPECT_EQ(r.matched, c.matched) << c.pattern << " on " << c.text << " dfa " << re->usesDfa();
      if (re->usesDfa()) EXPECT_EQ(r.end, c.end) << c.pattern << " on " << c.text;
      else EXPECT_EQ(r.end, c.text.find_first_of("^~") == std::string::npos ? c.text.size() : c.text.find_first_of("^~"));
      // matches() reads the whole text, stop bytes included.
      EXPECT_EQ(re->matches(c.text), Regex::compile(c.pattern, maxStates)->matches(c.text)) << c.pattern;
    }
  }
}

}  // namespace
}  // namespace navo
