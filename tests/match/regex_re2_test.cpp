// Holds the matcher against RE2 on random patterns of the supported syntax
// and random texts, on both the DFA and the NFA simulation.
#include "match/regex.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <random>
#include <string>

namespace navo {
namespace {

// Draws patterns and texts from one seeded generator, so the order of calls decides what comes
// next.
class PatternGenerator {
 public:
  explicit PatternGenerator(unsigned seed) : rng_(seed) {}

  // Gives 0 to n - 1. n must be at least 1, as n - 1 would wrap around at zero.
  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

  std::string pattern(int depth = 0) {
    std::string p;
    for (std::size_t n = below(5); n > 0; --n) {
      // The eighth choice, a group, is open only at depths 0 to 2, so groups nest three deep at
      // most and the recursion ends.
      switch (below(depth < 3 ? 8 : 7)) {
        // continue goes on with the outer loop, past the repeat below, so an anchor never gets a
        // repeat of its own.
        case 0: p += "^"; continue;
        case 1: p += "$"; continue;
        case 2: case 3: p += "abc,"[below(4)]; break;
        case 4: case 5: case 6: {
          static const char* sets[] = {"[ab]", "[a-c]", "[b]", R"(\d)", R"(\s)", "[0-9a]", R"([\s,])", R"(\,)"};
          p += sets[below(std::size(sets))];
          break;
        }
        case 7: p += "(" + pattern(depth + 1) + ")"; break;
      }
      switch (below(7)) {
        case 0: p += "?"; break;
        case 1: p += "*"; break;
        case 2: p += "{" + std::to_string(below(3)) + "}"; break;
        case 3: {
          const std::size_t m = below(3);
          // The upper bound is the lower plus 0 to 2, so the range is never reversed: m = 2 gives
          // {2,2} to {2,4}.
          p += "{" + std::to_string(m) + "," + std::to_string(m + below(3)) + "}";
          break;
        }
        default: break;
      }
    }
    return p;
  }

  std::string text() {
    static const std::string alphabet = std::string("aabbc,05 \n\tx") + '\x80';
    std::string s(below(25), ' ');
    for (char& c : s) c = alphabet[below(alphabet.size())];
    return s;
  }

 private:
  std::mt19937 rng_;
};

TEST(RegexRe2, RandomPatternsMatchLikeRe2) {
  PatternGenerator gen(12345);
  RE2::Options opt;
  // Latin-1 makes RE2 take each byte as one character, which the lone 0x80 byte in the texts
  // needs: it isn't valid UTF-8.
  opt.set_encoding(RE2::Options::EncodingLatin1);
  opt.set_log_errors(false);
  int failures = 0, matched = 0, total = 0;
  for (int i = 0; i < 4000 && failures < 10; ++i) {
    const std::string p = gen.pattern();
    auto dfa = Regex::compile(p);
    auto nfa = Regex::compile(p, 0);
    ASSERT_TRUE(dfa && nfa) << p << ": " << (dfa ? nfa : dfa).error().message();
    const RE2 re(p, opt);
    ASSERT_TRUE(re.ok()) << p << ": " << re.error();
    for (int j = 0; j < 40; ++j) {
      const std::string t = gen.text();
      const bool want = RE2::PartialMatch(t, re);
      matched += want;
      ++total;
      if (dfa->matches(t) != want || nfa->matches(t) != want) {
        ADD_FAILURE() << "pattern " << p << " text \"" << t << "\": RE2 says " << want;
        ++failures;
        break;
      }
    }
  }
  // Agreement means little if nearly every text matches or nearly none does, so matches must stay
  // between a tenth and nine tenths.
  EXPECT_GT(matched, total / 10);
  EXPECT_LT(matched, total - total / 10);
}

}  // namespace
}  // namespace navo
