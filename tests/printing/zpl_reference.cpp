// The oracle reads the label byte by byte (a byte below 128 is always a
// character of its own in UTF-8) and matches arguments with RE2.
#include "tests/printing/zpl_reference.h"

#include <cctype>

namespace navo::testing {

namespace {

// Works out the answer expected from the label filter in a second way, with RE2 for the arguments.
// A label is first scanned for forbidden bytes, then cut at its carets, and each piece is looked
// up by its three-byte name and its argument matched. The first problem ends the check with its
// sentence; an empty string means the label passes. Patterns are compiled as Latin-1, so a byte
// that isn't valid UTF-8 still counts as one character.
std::shared_ptr<const RE2> compileLatin1(const char* pattern) {
  if (!pattern) return nullptr;
  RE2::Options opt;
  opt.set_encoding(RE2::Options::EncodingLatin1);
  opt.set_log_errors(false);
  return std::make_shared<const RE2>(pattern, opt);
}

// Changes only a to z, whatever the locale, so bytes from 128 up stay as they are.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string trimmed(std::string_view s) {
  const char* ws = " \t\n\v\f\r";
  const auto b = s.find_first_not_of(ws);
  // A text of nothing but white space ends here; b would be no valid start for substr.
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(ws) - b + 1));
}

}  // namespace

// Built on the first call and kept until the program ends, so pointers into it stay good. The
// order matters: a test takes ^GF by its index, 9.
const std::vector<ZplCommand>& zplCommands() {
  static const std::vector<ZplCommand> commands = [] {
    const std::pair<const char*, const char*> table[] = {
        {"^XA", R"(^\s*$)"},
        {"^XZ", R"(^\s*$)"},
        {"^PW", R"(^\d{1,4}\s*$)"},
        {"^LL", R"(^\d{1,4}\s*$)"},
        {"^CI", R"(^28\s*$)"},
        {"^FO", R"(^\d{1,4},\d{1,4}\s*$)"},
        {"^FB", R"(^\d{1,4},\d{1,2},\d{1,3},[LCRJ],\d{1,3}\s*$)"},
        {"^A0", R"(^[NR],\d{1,4},\d{1,4}\s*$)"},
        {"^GB", R"(^\d{1,4},\d{1,4},\d{1,4}(,[BW],\d)?\s*$)"},
        {"^GF", R"(^A,\d{1,7},\d{1,7},\d{1,4},[0-9A-Za-z:,!]*\s*$)"},
        {"^FR", R"(^\s*$)"},
        {"^BQ", R"(^N,2,[2-6]\s*$)"},
        {"^FH", R"(^\s*$)"},
        {"^FS", R"(^\s*$)"},
        {"^FD", nullptr},
    };
    std::vector<ZplCommand> out;
    for (const auto& [name, pattern] : table) out.push_back({name, pattern, compileLatin1(pattern)});
    return out;
  }();
  return commands;
}

std::string referenceCheck(std::string_view label) {
  // One pass for both kinds of byte, so whichever comes first in the label picks the sentence.
  for (std::size_t i = 0; i < label.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(label[i]);
    if (c == '~')
      return "That label has a printer command Navo Sticker never sends (" +
             upper(label.substr(i, 3)) + "), so it wasn't printed.";
    if (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D)
      return "That label has a control character in it, so it wasn't printed.";
  }
  if (label.empty() || label[0] != '^') return "That isn't a label Navo Print can print (ZPL ^XA…^XZ).";

  // Starts with the first caret already in place and goes on from the second byte: "^XA^FS" gives
  // "^XA" and "^FS", with no empty piece in front.
  std::vector<std::string> pieces(1, "^");
  for (char c : label.substr(1)) {
    if (c == '^') pieces.emplace_back();
    pieces.back() += c;
  }
  for (const std::string& piece : pieces) {
    const std::string name = upper(std::string_view(piece).substr(0, 3));
    const ZplCommand* cmd = nullptr;
    for (const ZplCommand& c : zplCommands())
      if (c.name == name) cmd = &c;
    // A piece shorter than three bytes always ends here, since the names in the table have three.
    // That keeps substr(3) below within range.
    if (!cmd)
      return "That label has a printer command Navo Sticker never sends (" + name +
             "), so it wasn't printed.";
    if (!cmd->re2) continue;
    if (RE2::PartialMatch(std::string_view(piece).substr(3), *cmd->re2)) continue;
    std::string shown = trimmed(piece);
    // Counts bytes after trimming: 24 are shown whole, and from 25 on the text is cut and gets the
    // ellipsis.
    if (shown.size() > 24) shown = shown.substr(0, 24) + "…";
    return "That label has an unexpected " + name + " command (" + shown + "), so it wasn't printed.";
  }
  return {};
}

}  // namespace navo::testing
