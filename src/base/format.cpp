// The formatter behind format() and logf().
#include "base/format.h"

#include <charconv>
#include <cstdio>

#include "base/text.h"

namespace navo {

void FmtArg::append(std::string& out, char verb) const {
  if (auto* s = std::get_if<std::string_view>(&v_)) {
    if (verb == 'q') out += quote(*s);
    else out.append(*s);
  } else if (auto* i = std::get_if<std::int64_t>(&v_)) {
    char buf[24];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, *i).ptr);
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
    // The text up to the next verb goes in as one piece; a '%' at the very
    // end stands for itself.
    std::size_t verbAt = fmt.find('%', i);
    if (verbAt == std::string_view::npos || verbAt + 1 == fmt.size()) verbAt = fmt.size();
    out.append(fmt.substr(i, verbAt - i));
    i = verbAt;
    if (i == fmt.size()) break;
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
