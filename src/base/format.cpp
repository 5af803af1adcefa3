// The formatter behind format() and logf().
#include "base/format.h"

#include <cstdio>

#include "base/text.h"

namespace navo {

void FmtArg::append(std::string& out, char verb) const {
  if (auto* s = std::get_if<std::string_view>(&v_)) {
    if (verb == 'q') out += quote(*s);
    else out.append(*s);
  } else if (auto* i = std::get_if<std::int64_t>(&v_)) {
    out += std::to_string(*i);
  } else if (auto* b = std::get_if<bool>(&v_)) {
    out += *b ? "true" : "false";
  } else if (auto* d = std::get_if<double>(&v_)) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", *d);
    out += buf;
  } else if (auto* dur = std::get_if<Duration>(&v_)) {
    out += formatDuration(*dur);
  }
}

std::string formatArgs(std::string_view fmt, const FmtArg* args, std::size_t n) {
  std::string out;
  out.reserve(fmt.size() + 16 * n);
  std::size_t next = 0;
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    const char c = fmt[i];
    if (c != '%' || i + 1 == fmt.size()) {
      out += c;
      continue;
    }
    const char verb = fmt[++i];
    if (verb == '%') {
      out += '%';
    } else if (next < n) {
      args[next++].append(out, verb);
    } else {
      out += "%!";
      out += verb;
      out += "(MISSING)";
    }
  }
  return out;
}

}  // namespace navo
