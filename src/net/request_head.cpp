// The request head check: a small strict reader of the request line and
// header lines, which leaves the rest of parsing to the server's own.
#include "net/request_head.h"

#include "base/text.h"

namespace navo {
namespace {

bool isTokenChar(unsigned char c) {
  if (c <= 0x20 || c >= 0x7f) return false;
  return std::string_view("()<>@,;:\\\"/[]?={}").find(static_cast<char>(c)) == std::string_view::npos;
}

bool isToken(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (!isTokenChar(c)) return false;
  return true;
}

// Visible characters, spaces, tabs and bytes above 0x7f; no other controls.
bool isFieldValue(std::string_view s) {
  for (unsigned char c : s)
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  return true;
}

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// METHOD SP target SP HTTP/1.x
Result<> checkRequestLine(std::string_view line) {
  const auto sp1 = line.find(' ');
  const auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos) return fail("bad request line");
  const std::string_view method = line.substr(0, sp1), target = line.substr(sp1 + 1, sp2 - sp1 - 1),
                         version = line.substr(sp2 + 1);
  if (!isToken(method) || target.empty()) return fail("bad request line");
  for (unsigned char c : target)
    if (c <= 0x20 || c == 0x7f) return fail("bad request line");
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return fail("bad request line");
  return {};
}

Result<std::uint64_t> contentLength(std::string_view v) {
  // Plain digits only: no sign, no blanks inside, no list; 15 digits are
  // far past any body this server takes.
  if (v.empty() || v.size() > 15) return fail("bad Content-Length");
  std::uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return fail("bad Content-Length");
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

}  // namespace

Result<std::size_t> headEnd(std::string_view bytes) {
  const std::size_t n = std::min(bytes.size(), kMaxHeadBytes);
  for (std::size_t i = 0; i < n; ++i) {
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) return fail("a line ends without CR");
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] != '\n') return fail("a CR within a line");
    if (bytes[i] == '\n' && i >= 3 && bytes[i - 2] == '\n') return i + 1;
  }
  if (bytes.size() >= kMaxHeadBytes) return fail("the request head is too large");
  return std::size_t{0};
}

Result<RequestHead> checkRequestHead(std::string_view head) {
  if (head.size() > kMaxHeadBytes) return fail("the request head is too large");
  if (!endsWith(head, "\r\n\r\n")) return fail("the request head does not end in a blank line");
  head.remove_suffix(2);  // the blank line
  RequestHead out;
  bool first = true, sized = false;
  std::size_t lines = 0;
  while (!head.empty()) {
    const auto end = head.find("\r\n");
    const std::string_view line = head.substr(0, end);
    head.remove_prefix(end + 2);
    if (++lines > kMaxHeadLines) return fail("too many header lines");
    if (line.find_first_of("\r\n") != std::string_view::npos) return fail("a bare line end");
    if (first) {
      TRY(checkRequestLine(line));
      first = false;
      continue;
    }
    if (line.empty() || line[0] == ' ' || line[0] == '\t') return fail("a folded or empty header line");
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || !isToken(line.substr(0, colon))) return fail("a bad header name");
    const std::string_view name = line.substr(0, colon), value = trimBlanks(line.substr(colon + 1));
    if (!isFieldValue(value)) return fail("a control character in a header value");
    const std::string lower = toLowerASCII(name);
    if (lower == "transfer-encoding") return fail("Transfer-Encoding is not taken");
    if (lower == "content-length") {
      if (sized) return fail("more than one Content-Length");
      sized = true;
      out.contentLength = TRY(contentLength(value));
    }
    out.headers.emplace_back(std::string(name), std::string(value));
  }
  if (first) return fail("no request line");
  return out;
}

}  // namespace navo
