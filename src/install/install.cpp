// The install and uninstall sequences, the same on every system; the moves
// that differ are in install_windows.cpp and install_posix.cpp.
#include "install/install.h"

#include <filesystem>
#include <thread>

#include "base/crypto.h"
#include "base/files.h"
#include "base/format.h"
#include "base/program_version.h"
#include "base/process.h"
#include "base/text.h"
#include "base/version.h"
#include "nativehost/end_request.h"
#include "nativehost/manifest.h"
#include "net/http.h"
#include "install/install_os.h"
#include "settings/logging.h"
#include "ui/desktop.h"
#include "ui/web.h"

namespace navo {
namespace {

using std::chrono::milliseconds;

constexpr int kDefaultPort = 47291;
constexpr int kCopyAttempts = 20;
constexpr int kPortChecks = 20;
constexpr int kOldCopyChecks = 60;  // 15 s: an agent under load may take 5 s to start or end
constexpr milliseconds kRetryPause{250};
// 5 s for the programs running from the folder at an uninstall: a host
// ends at once when asked, and a copy that was asked to quit has closed its
// port by then and ends within its 2 s stop.
constexpr int kUninstallChecks = 20;
// Longer than one start's whole install step takes with a running copy.
constexpr milliseconds kLockWait{60000};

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

// The program's own per-user data folder, not one that -config named.
bool isOwnDataDir(const std::string& dataDir) {
  return samePath(resolvedPath(dataDir), resolvedPath(defaultDataDir()));
}

// Waits `checks` pauses at most for the port to be served (or free).
void waitForPort(int port, bool served, int checks = kPortChecks) {
  for (int i = 0; i < checks && portInUse(port) != served; ++i) std::this_thread::sleep_for(kRetryPause);
}

// Whether the two files hold the same bytes.
bool sameContents(const std::string& a, const std::string& b) {
  auto x = readFile(a);
  if (!x) return false;
  auto y = readFile(b);
  return y && *x == *y;
}

// A genuine older build, started by hand or offered as an update, never
// takes the place of a newer one by itself. (A copy whose version can't be
// read predates the version resource: older.)
Result<> refuseOlder(const std::string& target, bool allowOlder) {
  auto installed = programFileVersion(target);
  if (!installed || !versionNewer(*installed, kVersion)) return {};
  if (!allowOlder)
    return failf("version %s is installed, newer than this one (%s); start this one with -allow-downgrade to "
                 "replace it",
                 *installed, kVersion);
  logf("replacing the installed version %s with the older %s (-allow-downgrade)", *installed, kVersion);
  return {};
}

// Puts a copy of `source` in place of the installed program file, asking a
// running copy to quit before each try (another start may have started it
// meanwhile). The old file is moved aside, not written over, so that a
// process still running it (the extension host) does not stop the install.
Result<> replaceInstalled(const std::string& source, const std::string& target, int port) {
  Result<> copied;
  for (int i = 0; i < kCopyAttempts; ++i) {
    askRunningToQuit(port);
    copied = copyFile(source, target);
    if (copied) return copied;
    std::this_thread::sleep_for(kRetryPause);
  }
  return copied;
}

Result<> startInstalled(const std::string& target, int port, bool background) {
  std::vector<std::string> args;
  if (background) args.push_back("--background");
  appendPort(args, port);
  if (auto r = startDetached(target, args); !r) return failf("installed, but couldn't start it: %v", r.error());
  return {};
}

// The install failed after the running copy was asked to quit: the old
// installed copy starts again, so that the shop is never left without an
// agent. A background start (sign-in, an update) that leaves one running
// only logs and ends as handed over to it; any other start reports.
Result<bool> installFailed(const std::string& target, int port, bool background, const Error& why) {
  const Error err(format("couldn't install to %s: %v", target, why));
  const bool restarted = !portInUse(port) && pathExists(target).value_or(false) && startInstalled(target, port, true);
  if (restarted) waitForPort(port, true);
  if (background && restarted) {
    logf("install: %v; the installed copy runs on", err);
    return true;
  }
  return fail(err);
}

}  // namespace

bool isInstalledCopy() {
  const std::string self = selfPath();
  if (self.empty()) return false;
  return samePath(resolvedPath(self), resolvedPath(installedExePath()));
}

Result<bool> maybeInstall(int port, bool background, bool allowOlder) {
  const std::string target = installedExePath();
  if (isInstalledCopy()) {
    removeSetAside(target);
    // Put back when a user or a cleaner removed them.
    if (auto r = addStartEntries(target); !r) logf("Start menu and Apps entries: %v", r.error());
    return false;
  }
  const std::string self = selfPath();
  if (self.empty()) return fail("can't find this program's own path");
  const std::string running = resolvedPath(self);
  TRY(makeOwnFolder(parentPath(target)));
  // Two starts at once (a double double-click) take turns; the second finds
  // the first one's work done.
  const auto lock = TRY(lockInstall(target, kLockWait));
  if (sameContents(running, target)) {
    // Another start has just installed this same file; its copy may still
    // be on its way to serving (and has opened the page, or will).
    if (lock->waited) waitForPort(port, true, kOldCopyChecks);
    if (portInUse(port)) {
      if (!background && !lock->waited) openBrowser(format("http://127.0.0.1:%d/", port));
      return true;
    }
  }
  TRY(refuseOlder(target, allowOlder));
  if (auto r = replaceInstalled(running, target, port); !r) return installFailed(target, port, background, r.error());
  // The old file moved aside at once, but the old copy may still be on its
  // way out: the new one must find the port free, or it would hand the user
  // to the copy that is ending.
  waitForPort(port, false, kOldCopyChecks);
  if (auto r = setRunAtLogin(target); !r) logf("couldn't register start-at-login: %v", r.error());
  if (auto r = addStartEntries(target); !r) logf("Start menu and Apps entries: %v", r.error());
  TRY(startInstalled(target, port, background));
  logf("installed %s (version %s)", target, kVersion);
  // Held until the new copy serves, so that a start waiting for the lock
  // finds it there.
  waitForPort(port, true, kOldCopyChecks);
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
  waitForPort(port, false);
}

Result<> copyFile(const std::string& source, const std::string& target) {
  const std::string tmp = target + ".new";
  if (auto r = writeCopy(source, tmp); !r) {
    (void)removeFile(tmp);
    return r;
  }
  // A program file that runs cannot be replaced, but it can be renamed:
  // the old one steps aside first and goes once nothing runs it.
  std::string aside;
  if (pathExists(target).value_or(true)) {
    std::uint8_t tag[4] = {};
    (void)randomBytes(tag, sizeof tag);
    aside = format("%s.old-%s", target, hexLower(tag, sizeof tag));
    if (auto r = moveNoReplace(target, aside); !r) {
      (void)removeFile(tmp);
      return r;
    }
  }
  if (auto r = renameFile(tmp, target); !r) {
    if (!aside.empty()) (void)renameFile(aside, target);
    (void)removeFile(tmp);
    return r;
  }
  if (!aside.empty()) (void)removeFile(aside);
  return {};
}

void removeSetAside(const std::string& target) {
  const std::string prefix = fromPath(toPath(target).filename()) + ".old-";
  std::error_code ec;
  std::vector<std::string> names;
  for (std::filesystem::directory_iterator it(toPath(parentPath(target)), ec), end; !ec && it != end; it.increment(ec))
    if (const std::string n = fromPath(it->path().filename()); startsWith(n, prefix)) names.push_back(n);
  for (const auto& n : names) (void)removeFile(joinPath(parentPath(target), n));  // one still running stays
}

Result<> launchUpdate(const std::string& exePath, int port) {
  std::vector<std::string> args{"--background"};
  appendPort(args, port);
  return startDetached(exePath, args);
}

std::string Uninstalled::note() const {
  if (stillRunning.empty()) return "";
  std::string names;
  for (const auto& p : stillRunning) names += (names.empty() ? "" : ", ") + p;
  return format("Still running from Navo Print's folder: %s. The folder %s goes as soon as %s ended (Navo Print "
                "keeps trying for a minute); if it is still there after that, close the browser (its Navo Sticker "
                "helper runs from there) and delete the folder.",
                names, folder, stillRunning.size() == 1 ? "that has" : "those have");
}

Uninstalled removeInstall(const std::string& dataDir) {
  removeRunAtLogin();
  removeStartEntries();
  // First: a browser that starts its host again finds none registered.
  unregisterNativeHost();
  (void)removeFile(joinPath(dataDir, "config.json"));
  Uninstalled left;
  if (!isOwnDataDir(dataDir)) return left;
  left.folder = dataDir;
  // Held while we wait: a host that starts meanwhile ends too.
  const auto asked = askHostsToEnd(dataDir);
  left.stillRunning = programsRunningFrom(dataDir);
  for (int i = 0; i < kUninstallChecks && !left.stillRunning.empty(); ++i) {
    std::this_thread::sleep_for(kRetryPause);
    left.stillRunning = programsRunningFrom(dataDir);
  }
  for (const auto& p : left.stillRunning) logf("uninstall: still running from %s: %s", dataDir, p);
  return left;
}

Result<> removeFolder(const std::string& dataDir) {
  if (isOwnDataDir(dataDir)) return startDelayedRemoval(dataDir);
  // Someone else's folder (-config): only what this program made goes.
  for (const char* name : kOwnFiles) (void)removeFile(joinPath(dataDir, name));
  removeOwnDownloads(dataDir);
  return {};
}

Result<Uninstalled> uninstall(const std::string& dataDir) {
  Uninstalled left = removeInstall(dataDir);
  TRY(removeFolder(dataDir));
  return left;
}

}  // namespace navo
