// The extension host's session: origin check, settings and log, and the
// request loop.
#include "nativehost/nativehost.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "base/files.h"
#include "base/text.h"
#include "base/version.h"
#include "nativehost/frame.h"
#include "nativehost/requests.h"
#include "settings/config.h"
#include "settings/logging.h"

namespace navo {
namespace {

constexpr std::string_view kOriginPrefix = "chrome-extension://";

// Held while a request is answered. Never destroyed: the thread that ends
// the session may take it while the process is on its way out.
std::mutex& answering() {
  static auto* mu = new std::mutex;
  return *mu;
}

}  // namespace

bool validExtensionID(std::string_view id) {
  if (id.size() != 32) return false;
  for (char c : id)
    if (c < 'a' || c > 'p') return false;
  return true;
}

std::vector<std::string> parseExtensionIDs(std::string_view list) {
  std::vector<std::string> ids;
  for (std::string_view entry : split(list, ',')) {
    entry = trimSpace(entry);
    if (validExtensionID(entry)) ids.emplace_back(entry);
  }
  return ids;
}

bool originAllowed(std::string_view origin, const std::vector<std::string>& ids) {
  if (!startsWith(origin, kOriginPrefix)) return false;
  std::string_view id = origin.substr(kOriginPrefix.size());
  if (endsWith(id, "/")) id.remove_suffix(1);
  for (const auto& allowed : ids)
    if (id == allowed) return true;
  return false;
}

bool originAllowed(std::string_view origin) { return originAllowed(origin, allowedExtensionIDs()); }

std::string nativeConfigPath(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--config" && i + 1 < args.size()) return absolutePath(args[i + 1]);
    if (startsWith(args[i], "--config=")) return absolutePath(std::string_view(args[i]).substr(9));
  }
  return joinPath(defaultDataDir(), "config.json");
}

int runNativeHost(const std::vector<std::string>& args, InputStream& in, OutputStream& out) {
  // Browsers add arguments of their own (--parent-window=… on Windows);
  // only the origin and the settings option mean anything here.
  std::string origin;
  for (const auto& a : args) {
    if (startsWith(a, kOriginPrefix)) {
      origin = a;
      break;
    }
  }
  const std::string configPath = nativeConfigPath(args);
  const std::string dir = parentPath(configPath);
  // A folder we cannot create only costs the log lines.
  (void)makePrivateDirs(dir);
  setupLogging(joinPath(dir, "native-host.log"));
  logf("native host %s started for %s", kVersion,
       origin.empty() ? std::string("a test (--native-host)") : origin);

  if (origin.empty()) {
    logf("native host: refused a start with no extension origin (release build)");
    (void)writeFrame(out, failureReply("Navo Print's sticker printing must be started by the "
                                       "Navo Sticker extension."));
    return 1;
  }
  if (!originAllowed(origin)) {
    logf("native host: refused %s (not an allowed extension)", origin);
    (void)writeFrame(out, failureReply("This extension isn't allowed to use Navo Print."));
    return 1;
  }

  for (;;) {
    auto body = readFrame(in);
    if (!body) {
      if (body.error().is(errEndOfInput)) return 0;
      logf("native host: %v", body.error());
      // The session ends here; a reply that can't be written changes nothing.
      (void)writeFrame(out, failureReply(body.error().message()));
      return 0;
    }
    std::lock_guard<std::mutex> lock(answering());
    if (auto w = writeFrame(out, handleNative(*body, configPath)); !w) {
      logf("native host: writing reply: %v", w.error());
      return 1;
    }
  }
}

void endHostSession() {
  answering().lock();  // held to the end: no request starts after this
  logf("native host: ended, Navo Print is being uninstalled");
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace navo
