// Proxy variables turned into WinHTTP's forms.
#include "net/proxy_env.h"

#include <cstdint>
#include <vector>

#include "base/text.h"

namespace navo {
namespace {

// "%40" -> "@"; a malformed escape stays as written.
std::string percentDecode(std::string_view s) { return decodeHexEscapes(s, '%'); }

// "10.0.0.0/16" -> "10.0.*"; empty when it is no whole-octet IPv4 block.
std::string octetPattern(std::string_view block) {
  const auto slash = block.find('/');
  std::int64_t bits = 0;
  if (!parseInt64(block.substr(slash + 1), bits) || bits < 0 || bits > 32 || bits % 8 != 0) return {};
  const auto octets = split(block.substr(0, slash), '.');
  if (octets.size() != 4) return {};
  std::string out;
  for (std::size_t i = 0; i < static_cast<std::size_t>(bits / 8); ++i) {
    std::int64_t v = 0;
    if (!parseInt64(octets[i], v) || v < 0 || v > 255) return {};
    out += std::string(octets[i]) + ".";
  }
  if (bits == 32) {
    out.pop_back();
    return out;
  }
  return out + "*";
}

}  // namespace

ProxySetting parseProxyValue(std::string_view value) {
  ProxySetting p;
  std::string_view v = trimSpace(value);
  if (const auto scheme = v.find("://"); scheme != std::string_view::npos) v.remove_prefix(scheme + 3);
  if (const auto path = v.find('/'); path != std::string_view::npos) v = v.substr(0, path);
  if (const auto at = v.rfind('@'); at != std::string_view::npos) {
    const std::string_view info = v.substr(0, at);
    const auto colon = info.find(':');
    p.user = percentDecode(info.substr(0, colon));
    if (colon != std::string_view::npos) p.password = percentDecode(info.substr(colon + 1));
    v.remove_prefix(at + 1);
  }
  p.server = std::string(v);
  return p;
}

std::string winHttpBypassList(std::string_view noProxy) {
  std::vector<std::string> out;
  for (std::string_view entry : split(noProxy, ',')) {
    entry = trimSpace(entry);
    if (entry.empty()) continue;
    const std::string e = toLowerASCII(entry);
    if (e == "*") {
      out.push_back("*");
    } else if (e.find('/') != std::string::npos) {
      if (std::string pattern = octetPattern(e); !pattern.empty()) out.push_back(pattern);
    } else if (startsWith(e, "*.")) {
      out.push_back(e);
    } else if (startsWith(e, ".")) {
      out.push_back("*" + e);
    } else {
      out.push_back(e);
      // A name covers the names under it; an address literal has none.
      const bool literal = e.front() == '[' || e.find_first_not_of("0123456789.:") == std::string::npos;
      if (!literal) out.push_back("*." + e);
    }
  }
  std::string list;
  for (const auto& e : out) list += (list.empty() ? "" : ";") + e;
  return list;
}

}  // namespace navo
