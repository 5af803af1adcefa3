// The label summary: a single pass over the ZPL that reads field data only.
#include "printing/label_summary.h"

#include <algorithm>

#include "base/text.h"
#include "base/utf8.h"

namespace navo {
namespace {

// Appends `text` to `out` as readable characters: invalid UTF-8 becomes
// U+FFFD, controls and blanks one space between words.
void appendReadable(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (const unsigned char c = static_cast<unsigned char>(text[i]); c < 0x80) {  // ASCII, most of it
      if (c > 0x20 && c != 0x7f) out += static_cast<char>(c);
      else if (!out.empty() && out.back() != ' ') out += ' ';
      ++i;
      continue;
    }
    const Utf8Step step = decodeUtf8(text, i);
    const bool blank = step.valid && (step.rune <= 0x20 || step.rune == 0x7f);
    if (blank) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else if (step.valid) {
      out.append(text.substr(i, step.length));
    } else {
      out += "\xEF\xBF\xBD";
    }
    i += step.length;
  }
}

// At most `max` characters, "…" in place of the rest.
std::string clipChars(std::string s, std::size_t max) {
  std::size_t at = 0, chars = 0;
  while (at < s.size() && chars < max) {
    at += decodeUtf8(s, at).length;
    ++chars;
  }
  if (at >= s.size()) return s;
  std::string out = s.substr(0, at);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out + "…";
}

// Where the next command ('^' or '~') starts at or after `from`, or npos.
std::size_t nextCommand(std::string_view zpl, std::size_t from) {
  for (; from < zpl.size(); ++from)
    if (zpl[from] == '^' || zpl[from] == '~') return from;
  return std::string_view::npos;
}

}  // namespace

std::string labelSummary(std::string_view zpl, std::size_t maxChars) {
  std::string out;
  bool hexNext = false;  // a ^FH applies to the next field
  char indicator = '_';
  std::size_t i = 0;
  while ((i = nextCommand(zpl, i)) != std::string_view::npos) {
    if (i + 2 >= zpl.size()) break;
    const std::string_view cmd = zpl.substr(i + 1, 2);
    i += 3;
    if (cmd[0] != 'F' && cmd[0] != 'f') {
      // Not one of the field commands read here.
    } else if (cmd == "FH" || cmd == "fh") {
      hexNext = true;
      indicator = '_';
      if (i < zpl.size() && zpl[i] != '^' && zpl[i] != '~' && static_cast<unsigned char>(zpl[i]) > ' ')
        indicator = zpl[i];
    } else if (cmd == "FD" || cmd == "fd" || cmd == "FV" || cmd == "fv") {
      // The data runs to the next command, which is most often ^FS.
      const std::size_t end = std::min(nextCommand(zpl, i), zpl.size());
      const std::string_view field = zpl.substr(i, end - i);
      // The words go straight after the separator, whose space (or the
      // start) drops the field's leading blanks; a field with no words
      // takes its separator back.
      const std::size_t before = out.size();
      if (!out.empty()) out += " · ";
      const std::size_t start = out.size();
      if (hexNext) appendReadable(out, decodeHexEscapes(field, indicator));
      else appendReadable(out, field);
      while (out.size() > start && out.back() == ' ') out.pop_back();
      if (out.size() == start) out.resize(before);
      i = end;
    } else if (cmd == "FS" || cmd == "fs") {
      hexNext = false;
    }
    if (out.size() > maxChars * 4 + 8) break;  // enough to cut from
  }
  return clipChars(std::move(out), maxChars);
}

}  // namespace navo
