// Reading ~HQES and ~HS replies. Both are plain text in STX/ETX frames; a
// reply that doesn't have the expected shape is an error, never "ready".
#include "printing/zpl_status.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/text.h"

namespace navo {
namespace {

// Cuts a reply into its framed texts and reduces the flags in them to a single printer condition.
// Both parsers start from frames() and fail if too few frames are complete; one then reads
// hexadecimal words from the ERRORS line, the other comma-separated fields by position. Where
// several faults are set at once, the order of the checks decides which one is told. The pieces
// passed between the helpers are views into the reply, so its bytes must outlive them.
constexpr char stx = '\x02';
constexpr char etx = '\x03';

// The frames' contents, in order.
std::vector<std::string_view> frames(std::string_view bytes) {
  std::vector<std::string_view> out;
  for (;;) {
    const auto open = bytes.find(stx);
    if (open == std::string_view::npos) return out;
    const auto close = bytes.find(etx, open + 1);
    // A frame still waiting for its ETX is left out, so a reply cut short counts only its finished
    // frames.
    if (close == std::string_view::npos) return out;
    out.push_back(bytes.substr(open + 1, close - open - 1));
    bytes.remove_prefix(close + 1);
  }
}

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  for (;;) {
    const auto comma = line.find(',');
    // Empty fields are kept, because callers pick fields by index: "a,,b" gives three, and an
    // empty line gives one.
    out.push_back(trimSpace(line.substr(0, comma)));
    if (comma == std::string_view::npos) return out;
    line.remove_prefix(comma + 1);
  }
}

bool parseHex32(std::string_view s, std::uint32_t& out) {
  // Eight digits fill 32 bits exactly, so the shift below can't push a digit out. On failure `out`
  // may hold a partial value.
  if (s.empty() || s.size() > 8) return false;
  out = 0;
  for (char ch : s) {
    int v;
    if (ch >= '0' && ch <= '9') v = ch - '0';
    else if (ch >= 'a' && ch <= 'f') v = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'F') v = ch - 'A' + 10;
    else return false;
    out = out << 4 | static_cast<std::uint32_t>(v);
  }
  return true;
}

// The words after "ERRORS:": the flag and the two bitmap groups.
Result<std::array<std::uint32_t, 3>> errorWords(std::string_view text) {
  const auto at = text.find("ERRORS:");
  if (at == std::string_view::npos) return fail("the printer's status reply has no ERRORS line");
  std::string_view rest = text.substr(at + 7);
  // Cutting at the line end keeps a missing word from being filled from the next line. "ERRORS: 1
  // 00000000 00000005" gives {1, 0, 5}; with only two words the third is empty and parseHex32
  // refuses it.
  rest = rest.substr(0, rest.find_first_of("\r\n"));
  std::array<std::uint32_t, 3> words{};
  for (std::uint32_t& w : words) {
    rest = trimSpace(rest);
    // The last word has no space after it; min turns npos into the remaining length, which
    // remove_prefix needs.
    const auto end = std::min(rest.find(' '), rest.size());
    if (!parseHex32(rest.substr(0, end), w)) return fail("the printer's status reply has an unreadable ERRORS line");
    rest.remove_prefix(end);
  }
  return words;
}

struct Bit {
  std::uint32_t mask;
  PrinterCondition condition;
  const char* detail;
};

// The low group's error bits, most pressing first.
constexpr std::array<Bit, 11> errorBits{{
    {0x00000001, PrinterCondition::outOfLabels, ""},
    {0x00000004, PrinterCondition::headOpen, ""},
    {0x00000002, PrinterCondition::outOfRibbon, ""},
    {0x00010000, PrinterCondition::paused, ""},
    {0x00000008, PrinterCondition::error, "cutter fault"},
    {0x00001000, PrinterCondition::error, "paper jam"},
    {0x00004000, PrinterCondition::error, "paper feed error"},
    {0x00000010, PrinterCondition::error, "print head too hot"},
    {0x00000020, PrinterCondition::error, "motor too hot"},
    {0x00000040, PrinterCondition::error, "bad print head element"},
    {0x00000080, PrinterCondition::error, "print head not detected"},
}};

}  // namespace

std::size_t completeFrames(std::string_view bytes) { return frames(bytes).size(); }

Result<PrinterState> parseHostQueryErrors(std::string_view reply) {
  const auto fs = frames(reply);
  if (fs.empty()) return fail("the printer's status reply is incomplete");
  const auto words = TRY(errorWords(fs.front()));
  const auto [flag, high, low] = words;
  // All three words must be zero: a set flag with empty groups still ends as an error below.
  if (flag == 0 && high == 0 && low == 0) return readyState();
  // The first match in table order wins: low = 5 has both 0x1 and 0x4 set and is told as
  // outOfLabels.
  for (const Bit& b : errorBits)
    if (low & b.mask) return PrinterState{b.condition, b.detail};
  // The text takes at most 28 characters and the final NUL, so 32 bytes hold it.
  char code[32];
  std::snprintf(code, sizeof code, "error code %08X %08X", static_cast<unsigned>(high), static_cast<unsigned>(low));
  return PrinterState{PrinterCondition::error, code};
}

Result<PrinterState> parseHostStatus(std::string_view reply) {
  const auto fs = frames(reply);
  if (fs.size() < 2) return fail("the printer's status reply is incomplete");
  // 1: aaa,b(paper out),c(pause),...   2: mmm,n,o(head up),p(ribbon out),...
  const auto first = fields(fs[0]);
  const auto second = fields(fs[1]);
  // The highest indexes used below are 2 in the first frame and 3 in the second, hence these
  // minimums.
  if (first.size() < 3 || second.size() < 4) return fail("the printer's status reply is unreadable");
  auto on = [](std::string_view f) { return f == "1"; };
  // Same ranking as errorBits: a printer that is both paused and out of paper is told as out of
  // labels, since resuming it alone wouldn't help.
  if (on(first[1])) return PrinterState{PrinterCondition::outOfLabels, {}};
  if (on(second[2])) return PrinterState{PrinterCondition::headOpen, {}};
  if (on(second[3])) return PrinterState{PrinterCondition::outOfRibbon, {}};
  if (on(first[2])) return PrinterState{PrinterCondition::paused, {}};
  return readyState();
}

}  // namespace navo
