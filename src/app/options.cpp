// The option parser behind parseOptions().
#include "app/options.h"

#include <algorithm>

#include "base/text.h"
#include "install/install.h"
#include "update/update.h"
#include "watch/watch.h"

namespace navo {
namespace {

enum class Type { Bool, Text, Int };

struct OptionDef {
  const char* name;
  Type type;
  const char* help;
  const char* defaultText;  // shown as "(default ...)" when not empty
  // Where the value goes: the member of its type.
  bool Options::*flag = nullptr;
  std::string Options::*text = nullptr;
  std::int64_t Options::*number = nullptr;
};

// Names the install folder of the system it was built for.
const std::string kNoInstallHelp = std::string("run in place; don't copy to ") + installFolderHint();

// Kept sorted by name: the help lists them in this order.
const OptionDef kOptions[] = {
    {"allow-downgrade", Type::Bool, "let this version replace a newer installed one (for support)", "",
     &Options::allowDowngrade},
    {"background", Type::Bool, "start without opening the status page (used at sign-in)", "",
     &Options::background},
    {"config", Type::Text, "config file path (default: per-user data folder)", "", nullptr,
     &Options::config},
    {"no-install", Type::Bool, kNoInstallHelp.c_str(), "",
     &Options::noInstall},
    {"port", Type::Int, "local status-page port (testing only)", "47291", nullptr, nullptr,
     &Options::port},
    {"signer-info", Type::Text,
     "print an exe's validated Authenticode chain, the EKU to pin, and whether this build's pin "
     "accepts it; then exit",
     "", nullptr, &Options::signerInfo},
    {"uninstall", Type::Bool, "remove Navo Print from this PC (stops the running copy) and exit", "",
     &Options::uninstall},
    {"update-check", Type::Bool,
     "run one auto-update check now (manifest, download, SHA-256, signature, signer pin), print "
     "the result, and exit; never installs anything",
     "", &Options::updateCheck},
    // The help names this system's default folder.
    {"watch-dir", Type::Text, "folder to watch for scanned invoices (testing; default %s)", "",
     nullptr, &Options::watchDir},
};

const OptionDef* findOption(std::string_view name) {
  for (const auto& o : kOptions)
    if (name == o.name) return &o;
  return nullptr;
}

Result<> apply(Options& opts, const OptionDef& def, std::string_view value) {
  const std::string name = def.name;
  switch (def.type) {
    case Type::Bool:
      if (value == "true" || value == "1") value = "true";
      else if (value == "false" || value == "0") value = "false";
      else return failf("invalid boolean value %q for -%s", value, name);
      opts.*def.flag = value == "true";
      return {};
    case Type::Int: {
      std::int64_t v = 0;
      if (!parseInt64(value, v) || v < 0 || v > 65535)
        return failf("invalid value %q for -%s: not a port number", value, name);
      opts.*def.number = v;
      return {};
    }
    case Type::Text:
      opts.*def.text = std::string(value);
      return {};
  }
  return {};
}

}  // namespace

ParseOutcome parseOptions(const std::vector<std::string>& args) {
  ParseOutcome out;
  auto invalid = [&](std::string why) {
    out.kind = ParseOutcome::Invalid;
    out.error = std::move(why);
    return out;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;  // first non-option ends parsing
    std::string_view body = arg.substr(1);
    if (body[0] == '-') {
      body.remove_prefix(1);
      if (body.empty()) break;  // a lone "--"
    }
    if (body.empty() || body[0] == '-' || body[0] == '=') return invalid(format("bad option syntax: %s", arg));
    std::string_view name = body, value;
    bool hasValue = false;
    if (auto eq = body.find('='); eq != std::string_view::npos) {
      name = body.substr(0, eq);
      value = body.substr(eq + 1);
      hasValue = true;
    }
    if (name == "h" || name == "help") {
      out.kind = ParseOutcome::Help;
      return out;
    }
    const OptionDef* def = findOption(name);
    if (!def) return invalid(format("option provided but not defined: -%s", name));
    if (def->type == Type::Bool && !hasValue) {
      value = "true";
    } else if (!hasValue) {
      if (i + 1 == args.size()) return invalid(format("option needs an argument: -%s", name));
      value = args[++i];
    }
    if (auto ok = apply(out.options, *def, value); !ok) return invalid(ok.error().message());
  }
  return out;
}

std::string usageText() {
  // The version first: a development build says so here too.
  std::string out = "Navo Print " + versionText() + "\nUsage of navo-print:\n";
  for (const auto& o : kOptions) {
    out += "  -";
    out += o.name;
    if (o.type == Type::Text) out += " string";
    if (o.type == Type::Int) out += " int";
    out += "\n    \t";
    out += std::string_view(o.name) == "watch-dir" ? format(o.help, defaultWatchDir()) : o.help;
    if (*o.defaultText) out += format(" (default %s)", o.defaultText);
    out += '\n';
  }
  return out;
}

}  // namespace navo
