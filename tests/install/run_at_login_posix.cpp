#include <cstdlib>

#include "base/files.h"
#include "tests/install/run_at_login.h"

namespace navo {

// Undoes the file's escaping and the Exec quoting, as a desktop reads it.
std::string runAtLoginCommand() {
  auto text = readFile(joinPath(joinPath(std::getenv("XDG_CONFIG_HOME"), "autostart"), "navo-print.desktop"));
  if (!text) return "";
  const auto at = text->find("\nExec=");
  if (at == std::string::npos) return "?";
  const std::string raw = text->substr(at + 6, text->find('\n', at + 6) - at - 6);
  std::string value;  // the string escapes
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
    value += raw[i];
  }
  std::string out;  // the quoting; %% is a percent sign
  bool quoted = false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '"') {
      quoted = !quoted;
      out += c;
    } else if (quoted && c == '\\' && i + 1 < value.size()) {
      out += value[++i];
    } else if (c == '%' && i + 1 < value.size() && value[i + 1] == '%') {
      out += value[++i];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace navo
