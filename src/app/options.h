// The command line of the agent: the option table, the parser with the
// syntax users type, and the help text.
//
// Syntax: one dash or two; a value after "=" or as the next argument; a
// boolean is switched on by its bare name, may take "=true" or "=false", and
// never takes the next argument. Parsing stops at the first argument that is
// not an option, or after a lone "--".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"

namespace navo {

inline constexpr int defaultPort = 47291;

struct Options {
  bool background = false;
  bool noInstall = false;
  bool allowDowngrade = false;  // support: let an older version replace the installed one
  std::string config;
  std::int64_t port = defaultPort;
  std::string watchDir;
  std::string signerInfo;  // a program file to report on
  bool updateCheck = false;
  bool uninstall = false;  // remove the program from this PC, then exit
};

struct ParseOutcome {
  enum Kind { Run, Help, Invalid } kind = Run;
  Options options;
  std::string error;  // for Invalid: the one-line reason
};

ParseOutcome parseOptions(const std::vector<std::string>& args);

// "Usage of navo-print:" and every option with its help text and default.
std::string usageText();

}  // namespace navo
