// Text helpers: quoting, durations, timestamps, trims.
#include "base/text.h"

#include <charconv>
#include <cstdio>

#include "base/localtime.h"
#include "base/utf8.h"

namespace navo {
namespace {

// Unicode characters that Go's %q escapes although they decode fine:
// C1 controls, format characters and separators.
bool printableRune(char32_t r) {
  if (r < 0x20 || r == 0x7f) return false;
  if (r >= 0x80 && r <= 0x9f) return false;
  if (r == 0xad || r == 0x2028 || r == 0x2029 || r == 0xfeff) return false;
  if (r >= 0x200b && r <= 0x200f) return false;
  if (r >= 0x202a && r <= 0x202e) return false;
  if (r >= 0x2060 && r <= 0x2064) return false;
  if (r >= 0xfff9 && r <= 0xfffb) return false;
  if (r >= 0xd800 && r <= 0xdfff) return false;
  return true;
}

void appendHex(std::string& out, const char* prefix, unsigned v, int digits) {
  static const char hex[] = "0123456789abcdef";
  out += prefix;
  for (int i = digits - 1; i >= 0; --i) out += hex[(v >> (4 * i)) & 0xf];
}

// Appends a fraction of `frac` units in `digits` places, trailing zeros dropped.
void appendFraction(std::string& out, std::uint64_t frac, int digits) {
  if (frac == 0) return;
  char buf[24];
  for (int i = digits - 1; i >= 0; --i) {
    buf[i] = static_cast<char>('0' + frac % 10);
    frac /= 10;
  }
  int n = digits;
  while (n > 0 && buf[n - 1] == '0') --n;
  out += '.';
  out.append(buf, n);
}

// Days since 1970-01-01 of a civil date (Howard Hinnant's algorithm).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::int64_t secondsOf(const std::tm& tm) {
  return daysFromCivil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) * 86400 +
         tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
}

// Go's %q escapes for the characters that need one; `marks` adds the quote
// marks and escapes the quote and the backslash as well.
void appendEscaped(std::string& out, std::string_view s, bool marks) {
  std::size_t i = 0;
  while (i < s.size()) {
    Utf8Step step = decodeUtf8(s, i);
    const char32_t r = step.rune;
    if (!step.valid) {
      appendHex(out, "\\x", static_cast<unsigned char>(s[i]), 2);
    } else if (marks && (r == '"' || r == '\\')) {
      out += '\\';
      out += static_cast<char>(r);
    } else if (printableRune(r)) {
      out.append(s.substr(i, step.length));
    } else {
      switch (r) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          if (r < 0x20 || r == 0x7f) appendHex(out, "\\x", r, 2);
          else if (r < 0x10000) appendHex(out, "\\u", r, 4);
          else appendHex(out, "\\U", r, 8);
      }
    }
    i += step.length;
  }
}

}  // namespace

std::string quote(std::string_view s) {
  std::string out = "\"";
  appendEscaped(out, s, true);
  out += '"';
  return out;
}

std::string escapeControls(std::string_view s) {
  bool plain = true;
  for (unsigned char c : s) plain = plain && c >= 0x20 && c < 0x7f;
  if (plain) return std::string(s);
  std::string out;
  out.reserve(s.size() + 16);
  appendEscaped(out, s, false);
  return out;
}

std::string clipText(std::string_view s, std::size_t max) {
  if (s.size() <= max) return std::string(s);
  // Back up to the start of a character so that the cut never splits one.
  std::size_t cut = max;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  std::string out(s.substr(0, cut));
  out += "\xE2\x80\xA6";  // …
  return out;
}

std::string formatDuration(Duration d) {
  std::int64_t ns = d.count();
  if (ns == 0) return "0s";
  std::string out;
  // Go keeps the magnitude unsigned so that the most negative span prints.
  std::uint64_t u = ns < 0 ? 0 - static_cast<std::uint64_t>(ns) : static_cast<std::uint64_t>(ns);
  if (ns < 0) out += '-';
  if (u < 1000000000ULL) {
    const char* unit;
    std::uint64_t whole, frac;
    int digits;
    if (u < 1000ULL) { unit = "ns"; whole = u; frac = 0; digits = 0; }
    else if (u < 1000000ULL) { unit = "\xC2\xB5s"; whole = u / 1000; frac = u % 1000; digits = 3; }
    else { unit = "ms"; whole = u / 1000000; frac = u % 1000000; digits = 6; }
    out += std::to_string(whole);
    appendFraction(out, frac, digits);
    out += unit;
    return out;
  }
  std::uint64_t secs = u / 1000000000ULL, frac = u % 1000000000ULL;
  const std::uint64_t h = secs / 3600, m = secs / 60 % 60, sec = secs % 60;
  if (h > 0) out += std::to_string(h) + "h";
  if (h > 0 || m > 0) out += std::to_string(m) + "m";
  out += std::to_string(sec);
  appendFraction(out, frac, 9);
  out += 's';
  return out;
}

std::string formatRFC3339(TimePoint t) {
  using namespace std::chrono;
  const auto ns = duration_cast<nanoseconds>(t.time_since_epoch()).count();
  std::int64_t secs = ns / 1000000000;
  std::int64_t frac = ns % 1000000000;
  if (frac < 0) { frac += 1000000000; --secs; }
  std::tm local{}, utc{};
  const auto tt = static_cast<std::time_t>(secs);
  if (!localTimeOf(tt, local) || !utcTimeOf(tt, utc)) return "";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::string out = buf;
  appendFraction(out, static_cast<std::uint64_t>(frac), 9);
  const std::int64_t offset = secondsOf(local) - secondsOf(utc);
  if (offset == 0) {
    out += 'Z';
  } else {
    const std::int64_t a = offset < 0 ? -offset : offset;
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", offset < 0 ? '-' : '+',
                  static_cast<int>(a / 3600), static_cast<int>(a / 60 % 60));
    out += buf;
  }
  return out;
}

std::string formatLogStamp(TimePoint t) {
  std::tm local{};
  if (!localTimeOf(std::chrono::system_clock::to_time_t(t), local)) return "0000/00/00 00:00:00";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return buf;
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view trimSpace(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

std::string toUpperASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string toLowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool endsWith(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == sep) {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

bool parseInt64(std::string_view s, std::int64_t& out) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

std::string hex32(std::uint32_t v) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out(8, '0');
  for (int i = 7; i >= 0; --i, v >>= 4) out[static_cast<std::size_t>(i)] = digits[v & 0xf];
  return out;
}

namespace {
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string decodeHexEscapes(std::string_view s, char marker) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == marker && i + 2 < s.size()) {
      const int hi = hexDigit(s[i + 1]), lo = hexDigit(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

}  // namespace navo
