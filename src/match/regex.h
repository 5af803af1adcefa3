// A small regular-expression matcher that runs in time linear in the text:
// the pattern becomes a Thompson NFA, and usually a DFA built from it at
// compile time. No backtracking and no recursion per character of text.
//
// The syntax is a fixed subset, byte-oriented:
//   literal bytes, \ before an ASCII punctuation character for that character
//   \d  ASCII digit 0-9          \s  space, tab, line feed, form feed, CR
//   [...] classes of single bytes and ranges a-z (also \d and \s inside)
//   ( ... )  groups              ?  *  {m}  {m,n}  after an atom
//   ^  start of text             $  very end of text
// Anything else (alternation, +, ., negated classes, {m,}, flags, ...) is
// refused when the pattern is compiled.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace navo {

class Regex {
 public:
  // DFA states a compiled pattern may keep before it falls back to simulating
  // the NFA (still linear, but slower per byte). 0 always simulates.
  static constexpr std::size_t kDefaultMaxDfaStates = 4096;

  using Bytes = std::bitset<256>;

  // `stops`: the bytes at which matchUntilStop ends the text (none by default).
  static Result<Regex> compile(std::string_view pattern,
                               std::size_t maxDfaStates = kDefaultMaxDfaStates,
                               const Bytes& stops = {});

  // True when some part of text matches, honouring the pattern's own anchors
  // (so "^...$" must match the whole text). Safe from any thread.
  bool matches(std::string_view text) const;

  // Matches the text up to its first stop byte, as matches() would that
  // prefix, in the same pass that finds the stop. `end` is where reading
  // ended: at the stop byte, at the end of the text, or earlier where the
  // outcome was already settled; no byte before it is a stop byte.
  struct Prefix {
    bool matched;
    std::size_t end;
  };
  Prefix matchUntilStop(std::string_view text) const;

  const std::string& pattern() const { return pattern_; }
  bool usesDfa() const;

  struct Program;

 private:
  std::string pattern_;
  // Immutable once compiled, so copies share it.
  std::shared_ptr<const Program> prog_;
};

}  // namespace navo
