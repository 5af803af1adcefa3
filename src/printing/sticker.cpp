// Checking and normalising a sticker-printer choice.
#include "printing/sticker.h"

#include <array>
#include <cstdio>

#include "base/text.h"
#include "printing/network_printer.h"

namespace navo {
namespace {

using Bytes16 = std::array<unsigned char, 16>;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool allDigits(std::string_view s) {
  for (char c : s)
    if (!isDigit(c)) return false;
  return !s.empty();
}
int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four dotted decimal parts of one to three digits, none above 255 and none
// with a leading zero: the strict form an IPv6 address may end with.
bool parseStrictIPv4(std::string_view s, unsigned char out[4]) {
  const auto parts = split(s, '.');
  if (parts.size() != 4) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    const auto p = parts[i];
    if (!allDigits(p) || p.size() > 3 || (p.size() > 1 && p[0] == '0')) return false;
    int v = 0;
    for (char c : p) v = v * 10 + (c - '0');
    if (v > 255) return false;
    out[i] = static_cast<unsigned char>(v);
  }
  return true;
}

// An IPv6 address without a zone, in any of its text forms.
bool parseIPv6(std::string_view s, Bytes16& ip) {
  ip.fill(0);
  int ellipsis = -1;  // where "::" stands, in bytes
  if (s.size() >= 2 && s[0] == ':' && s[1] == ':') {
    ellipsis = 0;
    s.remove_prefix(2);
  }
  int i = 0;
  while (!s.empty() && i < 16) {
    std::size_t off = 0;
    int acc = 0;
    while (off < s.size() && hexValue(s[off]) >= 0) {
      acc = acc * 16 + hexValue(s[off]);
      if (++off > 4) return false;
    }
    if (off == 0) return false;
    if (off < s.size() && s[off] == '.') {  // a dotted IPv4 tail
      if ((ellipsis < 0 && i != 12) || i + 4 > 16) return false;
      if (!parseStrictIPv4(s, ip.data() + i)) return false;
      i += 4;
      s = {};
      break;
    }
    ip[i] = static_cast<unsigned char>(acc >> 8);
    ip[i + 1] = static_cast<unsigned char>(acc);
    i += 2;
    s.remove_prefix(off);
    if (s.empty()) break;
    if (s[0] != ':' || s.size() == 1) return false;
    s.remove_prefix(1);
    if (s[0] == ':') {
      if (ellipsis >= 0) return false;
      ellipsis = i;
      s.remove_prefix(1);
    }
  }
  if (!s.empty()) return false;
  if (i < 16) {
    if (ellipsis < 0) return false;
    const int n = 16 - i;
    for (int j = i - 1; j >= ellipsis; --j) ip[j + n] = ip[j];
    for (int j = ellipsis; j < ellipsis + n; ++j) ip[j] = 0;
  } else if (ellipsis >= 0) {
    return false;  // "::" must stand for at least one group
  }
  return true;
}

// RFC 5952: lower-case groups without leading zeros, the longest run of two
// or more zero groups (the first of equals) as "::"; IPv4-mapped as dotted.
std::string formatIPv6(const Bytes16& ip) {
  bool mapped = ip[10] == 0xff && ip[11] == 0xff;
  for (int k = 0; k < 10 && mapped; ++k) mapped = ip[k] == 0;
  if (mapped) return format("%d.%d.%d.%d", ip[12], ip[13], ip[14], ip[15]);
  int group[8];
  for (int k = 0; k < 8; ++k) group[k] = ip[2 * k] << 8 | ip[2 * k + 1];
  int best = -1, bestLen = 1;
  for (int k = 0; k < 8;) {
    int e = k;
    while (e < 8 && group[e] == 0) ++e;
    if (e - k > bestLen) {
      best = k;
      bestLen = e - k;
    }
    k = e == k ? k + 1 : e;
  }
  std::string out;
  for (int k = 0; k < 8; ++k) {
    if (k == best) {
      out += "::";
      k += bestLen - 1;
      continue;
    }
    if (!out.empty() && out.back() != ':') out += ':';
    char buf[8];
    std::snprintf(buf, sizeof buf, "%x", group[k]);
    out += buf;
  }
  return out;
}

bool validLabel(std::string_view l) {
  if (l.empty() || l.size() > 63 || l.front() == '-' || l.back() == '-') return false;
  for (char c : l)
    if (!(isDigit(c) || (c >= 'a' && c <= 'z') || c == '-')) return false;
  return true;
}

const char* kPickSystem = "pick a printer from this PC's list";
const char* kEnterHost = "enter the printer's IP address (like 192.168.1.50) or its network name";
const char* kPortRange = "the port must be between 1 and 65535 (label printers use 9100)";
const char* kChooseKind = "choose a printer on this PC or a network printer";

}  // namespace

ordered_json toJSON(const StickerStatus& s) {
  ordered_json o = ordered_json::object();
  o["printer"] = toJSON(s.Printer);
  o["label"] = s.Label;
  o["printers"] = toJSON(s.Printers);
  return o;
}

std::string validHostname(std::string_view name) {
  if (endsWith(name, ".")) name.remove_suffix(1);
  const std::string lower = toLowerASCII(name);
  bool hasLetter = false;
  for (const auto label : split(lower, '.')) {
    if (!validLabel(label)) return {};
    for (char c : label) hasLetter = hasLetter || !isDigit(c);
  }
  return hasLetter ? lower : std::string();
}

std::string normalizePrinterHost(std::string_view typed) {
  std::string_view s = trimSpace(typed);
  if (startsWith(s, "[")) s.remove_prefix(1);
  if (endsWith(s, "]")) s.remove_suffix(1);
  if (s.empty() || s.size() > 253) return {};
  const auto parts = split(s, '.');
  if (parts.size() == 4 && allDigits(parts[0]) && allDigits(parts[1]) && allDigits(parts[2]) &&
      allDigits(parts[3])) {
    std::string out;
    for (const auto p : parts) {
      if (p.size() > 3) return {};
      int v = 0;
      for (char c : p) v = v * 10 + (c - '0');
      if (v > 255) return {};
      if (!out.empty()) out += '.';
      out += std::to_string(v);
    }
    return out;
  }
  Bytes16 ip;
  if (s.find(':') != std::string_view::npos && parseIPv6(s, ip)) return formatIPv6(ip);
  return validHostname(s);
}

Result<PrinterRef> validateStickerPrinter(const stickerPrinterReq& req,
                                          const std::vector<LocalPrinter>& printers) {
  if (req.Kind == "system") {
    const std::string name(trimSpace(req.Name));
    for (const auto& p : printers)
      if (!name.empty() && p.Name == name) return PrinterRef{"system", name, "", 0};
    return fail(kPickSystem);
  }
  if (req.Kind == "network") {
    const std::string host = normalizePrinterHost(req.Host);
    if (host.empty()) return fail(kEnterHost);
    const std::int64_t port = req.Port == 0 ? defaultPrinterPort : req.Port;
    if (port < 1 || port > 65535) return fail(kPortRange);
    return PrinterRef{"network", "", host, port};
  }
  return fail(kChooseKind);
}

}  // namespace navo
