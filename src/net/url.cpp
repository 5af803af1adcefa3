// URL parsing in the manner of Go's net/url, and reference resolution.
#include "net/url.h"

#include <cstdint>
#include <vector>

#include "base/format.h"
#include "base/text.h"

namespace navo {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int unhex(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// The characters that may stand unescaped in a host name (Go's shouldEscape
// in host mode, inverted): letters, digits, unreserved and sub-delimiters.
bool hostCharOK(char c) {
  if (isAlpha(c) || isDigit(c)) return true;
  switch (c) {
    case '-': case '_': case '.': case '~':
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*':
    case '+': case ',': case ';': case '=': case ':': case '[': case ']':
    case '<': case '>': case '"':
      return true;
    default:
      return false;
  }
}

bool userinfoCharOK(char c) {
  if (isAlpha(c) || isDigit(c)) return true;
  switch (c) {
    case '-': case '.': case '_': case ':': case '~': case '!': case '$': case '&':
    case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
    case '%': case '@':
      return true;
    default:
      return false;
  }
}

std::string parseError(std::string_view text, std::string_view reason) {
  return format("parse %q: %s", text, reason);
}

// Checks "%" escapes; in a host an escape may only stand for a non-ASCII
// byte (or be "%25" before an IPv6 zone).
Result<> checkEscapes(std::string_view text, std::string_view part, bool host) {
  for (std::size_t i = 0; i < part.size(); ++i) {
    const char c = part[i];
    if (c == '%') {
      if (i + 2 >= part.size() || !isHex(part[i + 1]) || !isHex(part[i + 2]))
        return fail(parseError(text, format("invalid URL escape %q", part.substr(i, 3))));
      if (host && unhex(part[i + 1]) < 8 && part.substr(i, 3) != "%25")
        return fail(parseError(text, format("invalid URL escape %q", part.substr(i, 3))));
      i += 2;
      continue;
    }
    if (host && static_cast<unsigned char>(c) < 0x80 && !hostCharOK(c))
      return fail(parseError(text, format("invalid character %q in host name", std::string(1, c))));
  }
  return {};
}

// ":digits" with the number at most 65535, or nothing; a bare ":" is allowed
// as Go allows it.
bool validOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  std::uint32_t n = 0;
  for (char c : port.substr(1)) {
    if (!isDigit(c)) return false;
    n = n * 10 + static_cast<std::uint32_t>(c - '0');
    if (n > 65535) return false;
  }
  return true;
}

Result<> parseHost(std::string_view text, std::string_view host) {
  std::string_view name = host;
  if (!host.empty() && host[0] == '[') {
    const auto close = host.rfind(']');
    if (close == std::string_view::npos) return fail(parseError(text, "missing ']' in host"));
    const auto colonPort = host.substr(close + 1);
    if (!validOptionalPort(colonPort))
      return fail(parseError(text, format("invalid port %q after host", colonPort)));
    name = host.substr(0, close + 1);
  } else if (const auto colon = host.rfind(':'); colon != std::string_view::npos) {
    const auto colonPort = host.substr(colon);
    if (!validOptionalPort(colonPort))
      return fail(parseError(text, format("invalid port %q after host", colonPort)));
    name = host.substr(0, colon);
  }
  return checkEscapes(text, name, true);
}

Result<> parseAuthority(std::string_view text, std::string_view authority, URL& u) {
  std::string_view host = authority;
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    const auto userinfo = authority.substr(0, at);
    for (char c : userinfo)
      if (!userinfoCharOK(c)) return fail(parseError(text, "invalid userinfo"));
    u.userinfo = std::string(userinfo);
    host = authority.substr(at + 1);
  }
  TRY(parseHost(text, host));
  u.host = std::string(host);
  return {};
}

// RFC 3986 remove_dot_segments for a path that is absolute after merging;
// the result always starts with "/".
std::string removeDots(std::string_view path) {
  if (path.empty()) return "";
  std::vector<std::string_view> out;
  const auto segs = split(path, '/');
  bool trailingSlash = false;
  for (std::size_t i = 0; i < segs.size(); ++i) {
    const auto s = segs[i];
    const bool last = i + 1 == segs.size();
    if (i == 0 && s.empty()) continue;  // the leading "/"
    if (s == ".") {
      trailingSlash = last;
      continue;
    }
    if (s == "..") {
      if (!out.empty()) out.pop_back();
      trailingSlash = last;
      continue;
    }
    out.push_back(s);
    trailingSlash = false;
  }
  std::string r;
  for (const auto s : out) {
    r += '/';
    r += s;
  }
  if (trailingSlash || r.empty()) r += '/';
  return r;
}

}  // namespace

Result<URL> parseURL(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return fail(parseError(text, "invalid control character in URL"));

  URL u;
  std::string_view rest = text;
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    TRY(checkEscapes(text, rest.substr(hash + 1), false));
    u.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }

  // A scheme is a letter followed by letters, digits, "+", "-" or ".", then
  // ":"; anything else before the first colon means there is none.
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if (isAlpha(c)) continue;
    if (isDigit(c) || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return fail(parseError(text, "missing protocol scheme"));
      u.scheme = toLowerASCII(rest.substr(0, i));
      rest = rest.substr(i + 1);
    }
    break;
  }

  if (const auto q = rest.find('?'); q != std::string_view::npos) {
    u.hasQuery = true;
    u.query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }

  if (!startsWith(rest, "/")) {
    if (!u.scheme.empty()) {
      // An opaque address such as "mailto:x"; it has no host.
      u.path = std::string(rest);
      return u;
    }
    const auto slash = rest.find('/');
    if (rest.substr(0, slash).find(':') != std::string_view::npos)
      return fail(parseError(text, "first path segment in URL cannot contain colon"));
  }

  if ((!u.scheme.empty() || !startsWith(rest, "///")) && startsWith(rest, "//")) {
    auto authority = rest.substr(2);
    std::string_view after;
    if (const auto slash = authority.find('/'); slash != std::string_view::npos) {
      after = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    TRY(parseAuthority(text, authority, u));
    u.hasAuthority = true;
    rest = after;
  }
  TRY(checkEscapes(text, rest, false));
  u.path = std::string(rest);
  return u;
}

std::string URL::hostname() const {
  std::string_view h = host;
  if (!h.empty() && h[0] == '[') {
    const auto close = h.find(']');
    return std::string(h.substr(1, close == std::string_view::npos ? h.npos : close - 1));
  }
  if (const auto colon = h.rfind(':'); colon != std::string_view::npos) h = h.substr(0, colon);
  return std::string(h);
}

std::string URL::port() const {
  std::string_view h = host;
  std::size_t from = 0;
  if (!h.empty() && h[0] == '[') {
    from = h.find(']');
    if (from == std::string_view::npos) return "";
  }
  const auto colon = h.find(':', from);
  if (colon == std::string_view::npos) return "";
  return std::string(h.substr(colon + 1));
}

int URL::effectivePort() const {
  std::int64_t n = 0;
  if (const auto p = port(); !p.empty() && parseInt64(p, n)) return static_cast<int>(n);
  if (scheme == "https") return 443;
  if (scheme == "http") return 80;
  return 0;
}

std::string URL::requestURI() const {
  std::string r = path.empty() ? "/" : path;
  if (hasQuery) r += "?" + query;
  return r;
}

std::string URL::toString(bool withFragment) const {
  std::string r;
  if (!scheme.empty()) r += scheme + ":";
  if (hasAuthority || !host.empty()) {
    r += "//";
    if (!userinfo.empty()) r += userinfo + "@";
    r += host;
    if (!path.empty() && path[0] != '/') r += '/';
  }
  r += path;
  if (hasQuery) r += "?" + query;
  if (withFragment && !fragment.empty()) r += "#" + fragment;
  return r;
}

std::string URL::redacted() const {
  URL copy = *this;
  if (const auto colon = copy.userinfo.find(':'); colon != std::string::npos)
    copy.userinfo = copy.userinfo.substr(0, colon) + ":xxxxx";
  return copy.toString(false);
}

URL resolveReference(const URL& base, const URL& ref) {
  URL t;
  if (!ref.scheme.empty()) {
    t = ref;
    if (t.hasAuthority || startsWith(t.path, "/")) t.path = removeDots(t.path);
  } else {
    if (ref.hasAuthority) {
      t.userinfo = ref.userinfo;
      t.host = ref.host;
      t.hasAuthority = true;
      t.path = removeDots(ref.path);
      t.query = ref.query;
      t.hasQuery = ref.hasQuery;
    } else {
      t.userinfo = base.userinfo;
      t.host = base.host;
      t.hasAuthority = base.hasAuthority;
      if (ref.path.empty()) {
        t.path = base.path;
        t.query = ref.hasQuery ? ref.query : base.query;
        t.hasQuery = ref.hasQuery || base.hasQuery;
      } else {
        if (startsWith(ref.path, "/")) {
          t.path = removeDots(ref.path);
        } else {
          std::string merged;
          if (base.hasAuthority && base.path.empty()) {
            merged = "/" + ref.path;
          } else {
            const auto slash = base.path.rfind('/');
            merged = (slash == std::string::npos ? std::string() : base.path.substr(0, slash + 1)) +
                     ref.path;
            if (!startsWith(merged, "/")) merged = "/" + merged;
          }
          t.path = removeDots(merged);
        }
        t.query = ref.query;
        t.hasQuery = ref.hasQuery;
      }
    }
    t.scheme = base.scheme;
  }
  t.fragment.clear();
  return t;
}

}  // namespace navo
