// Fuzzes the sticker allow-list: every verdict must equal the RE2 reading,
// and every command argument must match in our matcher exactly when in RE2.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "match/regex.h"
#include "base/text.h"
#include "printing/zplallow.h"
#include "tests/printing/zpl_reference.h"

namespace {

using navo::testing::zplCommands;

[[noreturn]] void disagree(std::string_view what, std::string_view input, const std::string& ours,
                           const std::string& re2) {
  // The precision in %.*s bounds the print, because a string_view need not end in a null byte.
  std::fprintf(stderr, "disagreement on %.*s %s\n  ours: %s\n  re2:  %s\n", int(what.size()),
               what.data(), navo::quote(input).c_str(), ours.c_str(), re2.c_str());
  std::abort();
}

// Compiled on the first call and kept for the whole run. The list runs index for index with
// zplCommands(), so a command without a pattern still takes its place, with a matcher for the
// empty pattern.
const std::vector<navo::Regex>& matchers() {
  static const std::vector<navo::Regex> all = [] {
    std::vector<navo::Regex> out;
    for (const auto& c : zplCommands()) out.push_back(*navo::Regex::compile(c.pattern ? c.pattern : ""));
    return out;
  }();
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view label(reinterpret_cast<const char*>(data), size);
  const std::string ours = navo::checkZPLAllowed(label);
  const std::string re2 = navo::testing::referenceCheck(label);
  if (ours != re2) disagree("label", label, ours, re2);

  // Also the arguments that the filter never reached, past the first refusal.
  std::size_t at = 0;
  while (at < label.size()) {
    // Searching from at + 1 skips the caret that opens this piece, so the loop moves on each time:
    // "^XA^FDhi" gives "^XA", then "^FDhi".
    std::size_t next = label.find('^', at + 1);
    if (next == std::string_view::npos) next = label.size();
    const std::string_view piece = label.substr(at, next - at);
    at = next;
    const std::string name = navo::commandName(piece);
    for (std::size_t i = 0; i < zplCommands().size(); ++i) {
      const auto& c = zplCommands()[i];
      if (c.name != name || !c.re2) continue;
      // Drops the caret and the two characters after it: "^FDhi" leaves "hi". substr throws on a
      // piece under three bytes, so this relies on no such piece getting a listed name.
      const std::string_view args = piece.substr(3);
      const bool want = RE2::PartialMatch(args, *c.re2);
      if (matchers()[i].matches(args) != want)
        disagree(c.name, args, matchers()[i].matches(args) ? "match" : "no match", want ? "match" : "no match");
    }
  }
  return 0;
}
