// Fuzzes the matcher on patterns of its own syntax: "pattern\ntext". Where
// both engines take the pattern, ours (DFA and NFA) must agree with RE2.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <re2/re2.h>

#include "match/regex.h"
#include "base/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nl = input.find('\n');
  if (nl == std::string_view::npos || nl > 200) return 0;
  const std::string_view pattern = input.substr(0, nl);
  const std::string_view text = input.substr(nl + 1);

  auto dfa = navo::Regex::compile(pattern);
  if (!dfa) return 0;
  auto nfa = navo::Regex::compile(pattern, 0);
  if (!nfa) std::abort();  // the engine choice never changes what compiles

  RE2::Options opt;
  opt.set_encoding(RE2::Options::EncodingLatin1);
  opt.set_log_errors(false);
  const RE2 re(pattern, opt);
  if (!re.ok()) return 0;  // RE2's own limits, e.g. on nested repetition counts

  const bool want = RE2::PartialMatch(text, re);
  const bool byDfa = dfa->matches(text);
  const bool byNfa = nfa->matches(text);
  if (byDfa != want || byNfa != want) {
    std::fprintf(stderr, "disagreement: pattern %s text %s: re2 %d, dfa %d (used %d), nfa %d\n",
                 navo::quote(pattern).c_str(), navo::quote(text).c_str(), want, byDfa,
                 dfa->usesDfa(), byNfa);
    std::abort();
  }
  return 0;
}
