// The syntax tree of a pattern, as the matcher's compiler reads it; only
// regex.cpp and regex_parse.cpp use this header.
#pragma once

#include <bitset>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace navo::regex_syntax {

using ByteSet = std::bitset<256>;

// Set: one byte of `set`; Begin: ^; End: $; Concat: the kids in order;
// Repeat: the one kid min to max times.
struct Node {
  enum Kind { Set, Begin, End, Concat, Repeat } kind = Concat;
  ByteSet set;
  std::vector<Node> kids;  // Concat: the items; Repeat: exactly one
  int min = 0;
  int max = 0;  // -1: unbounded
};

// The tree of a pattern, or the error that names what is outside the subset.
Result<Node> parse(std::string_view pattern);

}  // namespace navo::regex_syntax
