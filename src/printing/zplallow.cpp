// The sticker allow-list: every caret command of a label must be one the
// extension's templates use, with arguments of the expected shape.
#include "printing/zplallow.h"

#include <array>
#include <optional>

#include "base/format.h"
#include "base/text.h"
#include "match/byte_run.h"
#include "match/regex.h"

namespace navo {

namespace {

struct Command {
  const char* name;
  const char* pattern;  // null: any argument text
  std::optional<Regex> regex;
};

using Table = std::array<Command, 15>;

// The bytes that end a stretch of ordinary label text: the caret that starts
// the next command, the tilde of the commands never sent, and the control
// characters other than tab, line feed and carriage return. Bytes from 128 up
// are ordinary (UTF-8 or not, they pass like any other character).
Regex::Bytes stopBytes() {
  Regex::Bytes stops;
  stops.set('^');
  stops.set('~');
  for (int b = 0; b < 32; ++b)
    if (b != '\t' && b != '\n' && b != '\r') stops.set(b);
  return stops;
}

const ByteRun& ordinaryText() {
  static const ByteRun run(~stopBytes());
  return run;
}

Table buildTable() {
  Table t{{
      {"^XA", R"(^\s*$)", {}},
      {"^XZ", R"(^\s*$)", {}},
      {"^PW", R"(^\d{1,4}\s*$)", {}},
      {"^LL", R"(^\d{1,4}\s*$)", {}},
      {"^CI", R"(^28\s*$)", {}},
      {"^FO", R"(^\d{1,4},\d{1,4}\s*$)", {}},
      {"^FB", R"(^\d{1,4},\d{1,2},\d{1,3},[LCRJ],\d{1,3}\s*$)", {}},
      {"^A0", R"(^[NR],\d{1,4},\d{1,4}\s*$)", {}},
      {"^GB", R"(^\d{1,4},\d{1,4},\d{1,4}(,[BW],\d)?\s*$)", {}},
      {"^GF", R"(^A,\d{1,7},\d{1,7},\d{1,4},[0-9A-Za-z:,!]*\s*$)", {}},
      {"^FR", R"(^\s*$)", {}},
      {"^BQ", R"(^N,2,[2-6]\s*$)", {}},
      {"^FH", R"(^\s*$)", {}},
      {"^FS", R"(^\s*$)", {}},
      {"^FD", nullptr, {}},
  }};
  for (Command& c : t) {
    if (!c.pattern) continue;
    // A pattern that failed to compile keeps no regex, and its command is
    // then refused: the filter fails closed.
    if (auto r = Regex::compile(c.pattern, Regex::kDefaultMaxDfaStates, stopBytes())) c.regex = std::move(*r);
  }
  return t;
}

const Table& table() {
  static const Table t = buildTable();
  return t;
}

const Command* find(std::string_view name) {
  for (const Command& c : table())
    if (name == c.name) return &c;
  return nullptr;
}

constexpr std::size_t kShownBytes = 24;

std::string unexpected(std::string_view name, std::string_view commandText) {
  std::string shown(trimSpace(commandText));
  if (shown.size() > kShownBytes) {
    shown.resize(kShownBytes);
    shown += "…";
  }
  return format("That label has an unexpected %s command (%s), so it wasn't printed.", name,
                shown);
}

// How many bytes from `at` on are ordinary text.
std::size_t ordinarySpan(std::string_view label, std::size_t at) {
  return ordinaryText().span(reinterpret_cast<const unsigned char*>(label.data()) + at, label.size() - at);
}

// The refusal for the stop byte at `at`, which is not a caret.
std::string refusedCharacter(std::string_view label, std::size_t at) {
  if (label[at] == '~') return refusedZPL(label.substr(at));
  return "That label has a control character in it, so it wasn't printed.";
}

// The first refused character from `from` on, as its refusal.
std::optional<std::string> refusedCharacterFrom(std::string_view label, std::size_t from) {
  for (std::size_t i = from;; ++i) {
    i += ordinarySpan(label, i);
    if (i == label.size()) return std::nullopt;
    if (label[i] != '^') return refusedCharacter(label, i);
  }
}

// A refusal found at `from`, unless a refused character comes later: those
// are told first.
std::string refuseUnlessCharacter(std::string_view label, std::size_t from, std::string refusal) {
  if (auto r = refusedCharacterFrom(label, from)) return *r;
  return refusal;
}

// The text of the command that starts at `at`, up to the next caret.
std::string_view commandText(std::string_view label, std::size_t at) {
  return label.substr(at, label.find('^', at + 1) - at);
}

}  // namespace

std::string commandName(std::string_view piece) { return toUpperASCII(piece.substr(0, 3)); }

std::string refusedZPL(std::string_view piece) {
  return format("That label has a printer command Navo Sticker never sends (%s), so it wasn't printed.",
                commandName(piece));
}

// The label in one pass: each command's arguments are read by its pattern,
// which stops at the stop bytes, and field data and the rest of a command are
// passed over up to the same bytes.
std::string checkZPLAllowed(std::string_view label) {
  if (label.empty() || label.front() != '^')
    return refuseUnlessCharacter(label, 0, "That isn't a label Navo Print can print (ZPL ^XA…^XZ).");

  // Every caret starts a command, field data included. `at` is at a caret,
  // and no stop byte comes before it.
  const std::size_t n = label.size();
  std::size_t at = 0;
  while (at < n) {
    std::size_t pos = at + 1;
    while (pos < n && pos < at + 3 && ordinaryText().contains(static_cast<unsigned char>(label[pos]))) ++pos;
    if (pos < n && pos < at + 3 && label[pos] != '^') return refusedCharacter(label, pos);

    const std::string name = toUpperASCII(label.substr(at, pos - at));
    const Command* cmd = find(name);
    if (!cmd) return refuseUnlessCharacter(label, pos, refusedZPL(name));
    if (cmd->pattern) {
      const auto r = cmd->regex ? cmd->regex->matchUntilStop(label.substr(pos)) : Regex::Prefix{false, 0};
      if (!r.matched) return refuseUnlessCharacter(label, pos + r.end, unexpected(name, commandText(label, at)));
      pos += r.end;
    }
    pos += ordinarySpan(label, pos);
    if (pos < n && label[pos] != '^') return refusedCharacter(label, pos);
    at = pos;
  }
  return {};
}

}  // namespace navo
