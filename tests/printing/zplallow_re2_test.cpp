// Holds the in-house matcher and the whole filter against RE2 on generated
// arguments and labels: random texts and near-misses of valid arguments.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "match/regex.h"
#include "printing/zplallow.h"
#include "tests/printing/zpl_reference.h"

namespace navo {
namespace {

using testing::referenceCheck;
using testing::zplCommands;

// Valid arguments of each patterned command, the starting points of the
// near-misses.
const std::map<std::string, std::vector<std::string>> kSeeds = {
    {"^XA", {"", " ", "\r\n"}},
    {"^XZ", {"", "\n"}},
    {"^FR", {"", "\t"}},
    {"^FH", {""}},
    {"^FS", {"", " \r\n"}},
    {"^PW", {"305", "9999", "1\r\n"}},
    {"^LL", {"406", "12 "}},
    {"^CI", {"28", "28 \n"}},
    {"^FO", {"24,40", "0,0\n", "9999,9999"}},
    {"^FB", {"400,3,0,C,0", "1,12,123,J,999 ", "9999,1,1,L,1"}},
    {"^A0", {"N,40,40", "R,1,9999\t"}},
    {"^GB", {"100,100,3", "100,100,3,B,8", "1,1,1,W,0\r\n"}},
    {"^GF", {"A,8,8,1,FF00:,!aZ09", "A,1234567,1,1234,", "A,1,1,1,FFFF\n"}},
    {"^BQ", {"N,2,2", "N,2,6 "}},
};

// Weighted towards what the patterns care about; also bytes the filter
// refuses earlier, so the matcher meets them here.
const std::string kAlphabet = std::string("0123456789012345,,,,,  \t\r\n\f\vABCJLNRWBWZaznrb:!-~^.") +
                              std::string("\0\x7f\x80\xc3\xa9\xff", 6);

// Source of all the random test data. The seed is fixed by each test, so a failing text turns up
// again on the next run with the same standard library.
class Generator {
 public:
  explicit Generator(unsigned seed) : rng_(seed) {}

  // Gives 0 to n - 1. n must not be 0, as n - 1 would wrap round to the largest value.
  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  char anyChar() { return kAlphabet[below(kAlphabet.size())]; }

  // The length is drawn as well, from 0 up to and including maxLen.
  std::string random(std::size_t maxLen) {
    std::string s(below(maxLen + 1), ' ');
    for (char& c : s) c = anyChar();
    return s;
  }

  // One to three edits: insert, delete, replace, repeat a byte, truncate.
  std::string nearMiss(std::string s) {
    for (std::size_t n = 1 + below(3); n > 0; --n) {
      // May be equal to the size, which suits an insert at the end. Erase, replace and repeat
      // check for it and then leave the text alone, so the result can still be a valid argument.
      const std::size_t at = below(s.size() + 1);
      switch (below(5)) {
        case 0: s.insert(at, 1, anyChar()); break;
        case 1: if (at < s.size()) s.erase(at, 1); break;
        case 2: if (at < s.size()) s[at] = anyChar(); break;
        case 3: if (at < s.size()) s.insert(at, 1, s[at]); break;
        case 4: s.resize(at); break;
      }
    }
    return s;
  }

  std::string argumentFor(const std::string& name) {
    const auto it = kSeeds.find(name);
    // A name without seeds always gets random text. For the others a quarter is random; of the
    // remaining three quarters a third is an untouched seed, which makes one quarter valid, one
    // half near-misses.
    if (it == kSeeds.end() || below(4) == 0) return random(24);
    const std::string& seed = it->second[below(it->second.size())];
    return below(3) == 0 ? seed : nearMiss(seed);
  }

 private:
  std::mt19937 rng_;
};

// Compares the matcher with RE2 pattern by pattern. It goes straight to the matcher, so bytes that
// the filter's scan would have refused reach it too.
TEST(ZplAllowRe2, EveryPatternMatchesLikeRe2) {
  Generator gen(20240611);
  for (const auto& cmd : zplCommands()) {
    if (!cmd.pattern) continue;
    SCOPED_TRACE(cmd.name);
    auto dfa = Regex::compile(cmd.pattern);
    // The same pattern is compiled again with 0 as second argument, and both results must agree
    // with RE2 on every text.
    auto nfa = Regex::compile(cmd.pattern, 0);
    ASSERT_TRUE(dfa && nfa);
    ASSERT_TRUE(cmd.re2->ok()) << cmd.re2->error();
    std::vector<std::string> args;
    for (int i = 0; i < 4000; ++i) args.push_back(gen.random(16));
    // at() throws for a missing name, so a new command with a pattern needs seeds too. Three
    // seeds, as for ^XA, make 4000 + 3 * 3001 = 13003 arguments.
    for (const std::string& seed : kSeeds.at(cmd.name)) {
      args.push_back(seed);
      for (int i = 0; i < 3000; ++i) args.push_back(gen.nearMiss(seed));
    }
    int matched = 0, failures = 0;
    for (const std::string& a : args) {
      const bool want = RE2::PartialMatch(a, *cmd.re2);
      matched += want;
      if (dfa->matches(a) != want || nfa->matches(a) != want) {
        ADD_FAILURE() << "argument \"" << a << "\": RE2 says " << want;
        // Ten reports are enough for one pattern; the next pattern is still tried.
        if (++failures == 10) break;
      }
    }
    // Both answers must be well represented, or the comparison says little.
    EXPECT_GT(matched, 100);
    EXPECT_GT(static_cast<int>(args.size()) - matched, 100);
  }
}

TEST(ZplAllowRe2, LongGraphicFieldsMatchLikeRe2) {
  const auto& gf = zplCommands()[9];
  // Guards the fixed index above against a change in the order of the table.
  ASSERT_EQ(gf.name, "^GF");
  auto re = Regex::compile(gf.pattern);
  ASSERT_TRUE(re);
  Generator gen(7);
  // A valid argument of 17 bytes of numbers, 65536 bytes of data and a line end. Each round
  // changes one byte of a fresh copy, so a matcher that skips any part of a long text can be
  // caught.
  const std::string data = "A,65536,65536,32," + std::string(64 * 1024, 'F') + "\r\n";
  for (int i = 0; i < 200; ++i) {
    std::string a = data;
    const std::size_t at = gen.below(a.size());
    a[at] = gen.anyChar();
    EXPECT_EQ(re->matches(a), RE2::PartialMatch(a, *gf.re2)) << "byte " << at << " is " << int(a[at]);
  }
}

// Builds whole labels from commands, most with fitting names and some not, and wants the very same
// sentence from the filter as from the reference. The counts at the end show that the labels were
// varied enough.
TEST(ZplAllowRe2, FilterAgreesWithTheReference) {
  Generator gen(99);
  std::map<std::string, int> outcomes;
  int failures = 0;
  for (int i = 0; i < 30000 && failures < 10; ++i) {
    std::string label = gen.below(20) == 0 ? "" : "^XA";
    for (std::size_t n = gen.below(6); n > 0; --n) {
      std::string name = zplCommands()[gen.below(zplCommands().size())].name;
      // One name in eight becomes a caret with up to two random bytes, which is how names outside
      // the table and cut-off ones arise.
      if (gen.below(8) == 0) name = "^" + gen.random(2);
      if (gen.below(4) == 0)
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      label += name + (name == "^FD" ? gen.random(12) : gen.argumentFor(name));
    }
    if (gen.below(3)) label += "^XZ";
    // One label in ten gets a stray byte anywhere, even before the first caret, so the scan and
    // the check for the start are reached as well.
    if (gen.below(10) == 0) label.insert(gen.below(label.size() + 1), 1, gen.anyChar());
    const std::string want = referenceCheck(label);
    // 20 bytes are enough to tell the sentences apart: "That label has a pri", "That label has a
    // con", "That label has an un" and "That isn't a label N". An accepted label counts under the
    // empty key.
    ++outcomes[want.substr(0, 20)];  // the kind of sentence
    if (checkZPLAllowed(label) != want) {
      ADD_FAILURE() << "label \"" << label << "\": want " << want;
      ++failures;
    }
  }
  // Accepted labels and each of the four kinds of refusal all turn up.
  EXPECT_EQ(outcomes.size(), 5u);
  for (const auto& [kind, count] : outcomes) EXPECT_GT(count, 100) << kind;
}

}  // namespace
}  // namespace navo
