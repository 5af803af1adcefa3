// Compact JSON for replies, by hand: nlohmann writes 7.0 for a double id and
// leaves <, > and & alone, which the extension's peers don't.
#include "nativehost/reply.h"

#include <charconv>
#include <cmath>

#include "base/utf8.h"

namespace navo {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendString(std::string& out, const std::string& s) {
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      switch (b) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (b < 0x20 || b == '<' || b == '>' || b == '&') {
            out += "\\u00";
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
          } else {
            out += static_cast<char>(b);
          }
      }
      ++i;
      continue;
    }
    const Utf8Step step = decodeUtf8(s, i);
    if (!step.valid) {
      out += "\\ufffd";
    } else if (step.rune == 0x2028 || step.rune == 0x2029) {
      // Line separators that older JavaScript parsers refuse inside strings.
      out += "\\u202";
      out += kHex[step.rune & 0xF];
    } else {
      out.append(s, i, step.length);
    }
    i += step.length;
  }
  out += '"';
}

void appendValue(std::string& out, const ordered_json& v) {
  switch (v.type()) {
    case ordered_json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      break;
    case ordered_json::value_t::number_integer:
      out += std::to_string(v.get<std::int64_t>());
      break;
    case ordered_json::value_t::number_unsigned:
      out += std::to_string(v.get<std::uint64_t>());
      break;
    case ordered_json::value_t::number_float:
      out += formatJSONNumber(v.get<double>());
      break;
    case ordered_json::value_t::string:
      appendString(out, v.get_ref<const std::string&>());
      break;
    case ordered_json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ',';
        first = false;
        appendValue(out, e);
      }
      out += ']';
      break;
    }
    case ordered_json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [k, e] : v.items()) {
        if (!first) out += ',';
        first = false;
        appendString(out, k);
        out += ':';
        appendValue(out, e);
      }
      out += '}';
      break;
    }
    default:
      out += "null";
  }
}

}  // namespace

Reply failureReply(std::string sentence) {
  return Reply{{"ok", false}, {"error", std::move(sentence)}};
}

std::string formatJSONNumber(double d) {
  if (!std::isfinite(d)) return "null";
  if (d == 0) return std::signbit(d) ? "-0" : "0";
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string sci(buf, r.ptr);  // "-1.2345e+19": the shortest digits that read back
  const double a = std::fabs(d);
  if (a < 1e-6 || a >= 1e21) {
    // One exponent digit where one suffices on the small side: 1e-07 -> 1e-7.
    const std::size_t n = sci.size();
    if (n >= 4 && sci[n - 4] == 'e' && sci[n - 3] == '-' && sci[n - 2] == '0') sci.erase(n - 2, 1);
    return sci;
  }
  // Plain decimal from the same digits, padded with zeros as needed.
  const std::size_t e = sci.find('e');
  int exp = 0;
  const char* p = sci.data() + e + 1;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  std::from_chars(p, sci.data() + sci.size(), exp);
  if (negative) exp = -exp;
  std::string digits;
  std::string out;
  for (std::size_t i = 0; i < e; ++i) {
    if (sci[i] == '-') out += '-';
    else if (sci[i] != '.') digits += sci[i];
  }
  if (exp < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exp - 1), '0');
    out += digits;
  } else {
    const auto whole = static_cast<std::size_t>(exp) + 1;
    if (digits.size() <= whole) {
      out += digits;
      out.append(whole - digits.size(), '0');
    } else {
      out.append(digits, 0, whole);
      out += '.';
      out.append(digits, whole);
    }
  }
  return out;
}

std::string encodeReply(const Reply& reply) {
  std::string out = "{";
  bool first = true;
  for (const auto& [k, v] : reply) {
    if (!first) out += ',';
    first = false;
    appendString(out, k);
    out += ':';
    appendValue(out, v);
  }
  out += '}';
  return out;
}

}  // namespace navo
