// The extension host: the program as the Navo Sticker extension's
// native-messaging host, one session over standard input and output.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "nativehost/stream.h"

namespace navo {

// Runs one session: checks the extension's origin, then answers framed
// requests until the browser closes the pipe. Returns the exit code, 0 or
// 1. `args` are the arguments after the program name.
int runNativeHost(const std::vector<std::string>& args, InputStream& in, OutputStream& out);

// Ends the host's process (exit code 0) from another thread, once the
// request in progress has been answered: what an uninstall asks for.
[[noreturn]] void endHostSession();

// Whether the origin ("chrome-extension://<id>" with or without one
// trailing slash) names one of `ids` exactly.
bool originAllowed(std::string_view origin, const std::vector<std::string>& ids);
// ... one of this build's allowed extensions.
bool originAllowed(std::string_view origin);

// 32 characters, each a lower-case letter from a to p.
bool validExtensionID(std::string_view id);

// The valid IDs of a comma-separated list, trimmed, in list order; other
// entries are dropped without a message.
std::vector<std::string> parseExtensionIDs(std::string_view list);

// The valid IDs of this build's allowed-extension list.
std::vector<std::string> allowedExtensionIDs();

// The settings file named by "--config <path>" or "--config=<path>" (the
// first one given, made absolute), else config.json in the default data
// folder.
std::string nativeConfigPath(const std::vector<std::string>& args);

}  // namespace navo
