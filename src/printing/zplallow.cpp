// The sticker allow-list: every caret command of a label must be one the
// extension's templates use, with arguments of the expected shape.
#include "printing/zplallow.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

#include "base/format.h"
#include "match/regex.h"
#include "base/text.h"
#include "base/utf8.h"

namespace navo {

namespace {

struct Command {
  const char* name;
  const char* pattern;  // null: any argument text
  std::optional<Regex> regex;
};

using Table = std::array<Command, 15>;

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
    if (auto r = Regex::compile(c.pattern)) c.regex = std::move(*r);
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

// Whether eight bytes hold a tilde, a byte below 32 or one from 128 up; most
// of a label holds none, and is passed over eight bytes at a time.
bool mayNeedALook(const char* p) {
  constexpr std::uint64_t ones = 0x0101010101010101u;
  constexpr std::uint64_t highs = 0x8080808080808080u;
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  const std::uint64_t below32 = (w - ones * 0x20) & ~w & highs;
  const std::uint64_t t = w ^ (ones * '~');
  const std::uint64_t tilde = (t - ones) & ~t & highs;
  return ((w & highs) | below32 | tilde) != 0;
}

// The first tilde or disallowed control character, as the refusal for it.
std::optional<std::string> scanCharacters(std::string_view label) {
  for (std::size_t i = 0; i < label.size();) {
    if (i + 8 <= label.size() && !mayNeedALook(label.data() + i)) {
      i += 8;
      continue;
    }
    const auto b = static_cast<unsigned char>(label[i]);
    if (b >= 0x80) {
      // Invalid bytes read as U+FFFD and pass like any other non-ASCII character.
      i += decodeUtf8(label, i).length;
      continue;
    }
    if (b == '~') return refusedZPL(label.substr(i));
    if (b < 32 && b != '\t' && b != '\n' && b != '\r')
      return std::string("That label has a control character in it, so it wasn't printed.");
    ++i;
  }
  return std::nullopt;
}

}  // namespace

std::string commandName(std::string_view piece) { return toUpperASCII(piece.substr(0, 3)); }

std::string refusedZPL(std::string_view piece) {
  return format("That label has a printer command Navo Sticker never sends (%s), so it wasn't printed.",
                commandName(piece));
}

std::string checkZPLAllowed(std::string_view label) {
  if (auto refusal = scanCharacters(label)) return *refusal;
  if (label.empty() || label.front() != '^')
    return "That isn't a label Navo Print can print (ZPL ^XA…^XZ).";

  // Every caret starts a command, field data included.
  std::size_t at = 0;
  while (at < label.size()) {
    std::size_t next = label.find('^', at + 1);
    if (next == std::string_view::npos) next = label.size();
    const std::string_view text = label.substr(at, next - at);
    at = next;

    const std::string name = commandName(text);
    const Command* cmd = find(name);
    if (!cmd) return refusedZPL(text);
    if (!cmd->pattern) continue;
    const std::string_view args = text.substr(name.size());
    if (!cmd->regex || !cmd->regex->matches(args)) return unexpected(name, text);
  }
  return {};
}

}  // namespace navo
