// The rules of version texts: a version is a list of numbers, compared
// position by position with missing positions counting as 0.
#include <algorithm>

#include "base/text.h"
#include "base/version.h"

namespace navo {

std::optional<std::vector<std::int64_t>> parseVersion(std::string_view text) {
  text = trimSpace(text);
  if (startsWith(text, "v")) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::vector<std::int64_t> parts;
  for (auto part : split(text, '.')) {
    if (part.empty() || part.size() > 6) return std::nullopt;
    std::int64_t v = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + (c - '0');
    }
    parts.push_back(v);
  }
  return parts;
}

std::string joinVersion(const std::vector<std::int64_t>& v, std::size_t parts) {
  std::string out;
  for (std::size_t i = 0; i < v.size() && i < parts; ++i) out += (i ? "." : "") + std::to_string(v[i]);
  return out;
}

bool versionNewer(std::string_view candidate, std::string_view current) {
  const auto a = parseVersion(candidate), b = parseVersion(current);
  if (!a || !b) return false;
  for (std::size_t i = 0; i < std::max(a->size(), b->size()); ++i) {
    const std::int64_t x = i < a->size() ? (*a)[i] : 0, y = i < b->size() ? (*b)[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}

}  // namespace navo
