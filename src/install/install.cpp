// The install and uninstall sequences, the same on every system; the moves
// that differ are in install_windows.cpp and install_posix.cpp.
#include "install/install.h"

#include <filesystem>
#include <thread>

#include "base/files.h"
#include "base/format.h"
#include "base/program_version.h"
#include "base/process.h"
#include "base/text.h"
#include "base/version.h"
#include "nativehost/manifest.h"
#include "net/http.h"
#include "install/install_os.h"
#include "settings/logging.h"
#include "ui/web.h"

namespace navo {
namespace {

using std::chrono::milliseconds;

constexpr int kDefaultPort = 47291;
constexpr int kCopyAttempts = 20;
constexpr int kPortChecks = 20;
constexpr milliseconds kRetryPause{250};

// What this program may have made in a data folder that is not its own.
const char* const kOwnFiles[] = {"config.json.tmp", "navo-print.log", "navo-print.log.1", "native-host.log",
                                 "native-host.log.1"};

// A test port stays with the copy that we start; users never give one.
void appendPort(std::vector<std::string>& args, int port) {
  if (port != kDefaultPort) args.push_back(format("--port=%d", port));
}

// Update downloads: "update/navo-print-<version>-<random>.exe".
void removeOwnDownloads(const std::string& dataDir) {
  const std::string dir = joinPath(dataDir, "update");
  if (!isRealFolder(dir)) return;  // a link out of the folder is not followed
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(toPath(dir), ec), end; !ec && it != end; it.increment(ec))
    names.push_back(fromPath(it->path().filename()));
  for (const auto& n : names)
    if (startsWith(n, "navo-print-") && endsWith(n, ".exe"))
      (void)removeFile(joinPath(dir, n));
  std::filesystem::remove(toPath(dir), ec);  // only when nothing else is left in it
}

}  // namespace

bool isInstalledCopy() {
  const std::string self = selfPath();
  if (self.empty()) return false;
  return samePath(resolvedPath(self), resolvedPath(installedExePath()));
}

Result<bool> maybeInstall(int port, bool background, bool allowOlder) {
  if (isInstalledCopy()) return false;
  const std::string self = selfPath();
  if (self.empty()) return fail("can't find this program's own path");
  const std::string running = resolvedPath(self);
  const std::string target = installedExePath();
  TRY(makeOwnFolder(parentPath(target)));
  // A genuine older build, started by hand or offered as an update, never
  // takes the place of a newer one by itself. (A copy whose version can't
  // be read predates the version resource: older.)
  if (auto installed = programFileVersion(target); installed && versionNewer(*installed, kVersion)) {
    if (!allowOlder)
      return failf("version %s is installed, newer than this one (%s); start this one with -allow-downgrade to "
                   "replace it",
                   *installed, kVersion);
    logf("replacing the installed version %s with the older %s (-allow-downgrade)", *installed, kVersion);
  }

  askRunningToQuit(port);
  // The old copy may still hold its file for a moment after it freed the port.
  Result<> copied;
  for (int i = 0; i < kCopyAttempts; ++i) {
    copied = copyFile(running, target);
    if (copied) break;
    std::this_thread::sleep_for(kRetryPause);
  }
  if (!copied) return failf("couldn't install to %s: %v", target, copied.error());

  if (auto r = setRunAtLogin(target); !r) logf("couldn't register start-at-login: %v", r.error());
  std::vector<std::string> args;
  if (background) args.push_back("--background");
  appendPort(args, port);
  if (auto r = startDetached(target, args); !r) return failf("installed, but couldn't start it: %v", r.error());
  logf("installed %s (version %s)", target, kVersion);
  return true;
}

void askRunningToQuit(int port) {
  HttpRequest req;
  req.method = "POST";
  req.url = format("http://127.0.0.1:%d/quit", port);
  // Not kept alive: the quitting copy's shutdown would wait for the idle
  // connection, and its program file stays locked until it has ended.
  req.headers = {{"Host", format("127.0.0.1:%d", port)}, {"X-NavoPrint", kQuitMarker}, {"Connection", "close"}};
  req.body = "";  // no body, said with "Content-Length: 0": a server must not wait for one
  req.timeout = std::chrono::seconds(3);
  // Nothing listening, or no answer in time: nobody to wait for. Any answer,
  // whatever its status, means a copy was there.
  if (!newHttpClient()->send(Context::background(), req)) return;
  for (int i = 0; i < kPortChecks && portInUse(port); ++i) std::this_thread::sleep_for(kRetryPause);
}

Result<> launchUpdate(const std::string& exePath, int port) {
  std::vector<std::string> args{"--background"};
  appendPort(args, port);
  return startDetached(exePath, args);
}

Result<> uninstall(const std::string& dataDir) {
  removeRunAtLogin();
  unregisterNativeHost();
  (void)removeFile(joinPath(dataDir, "config.json"));
  if (samePath(resolvedPath(dataDir), resolvedPath(defaultDataDir()))) return startDelayedRemoval(dataDir);
  // Someone else's folder (-config): only what this program made goes.
  for (const char* name : kOwnFiles) (void)removeFile(joinPath(dataDir, name));
  removeOwnDownloads(dataDir);
  return {};
}

}  // namespace navo
