// Where the program lives for its user and how it moves in and out: the
// installed program file in the data folder, the hand-over from any other
// copy, start at sign-in, starting a verified update, and uninstall.
//
// Windows: "navo-print.exe" in %LOCALAPPDATA%\NavoPrint, the HKCU Run value
// "NavoPrint", and a delayed "cmd /C ping … & rmdir" for the folder, tried
// for a minute.
// Linux: "navo-print" in the data folder, the XDG autostart entry
// navo-print.desktop, and a detached shell that removes the folder.
// The data folder rules themselves (platformDataDir, defaultDataDir,
// installedExePath) live with the settings.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "settings/config.h"

namespace navo {

// True when the running program file is the installed one (links resolved;
// letter case ignored on Windows). False when the system cannot name it.
bool isInstalledCopy();

// The install step of start-up. Returns false for the installed copy (carry
// on), true once the installed copy has been started (this process ends),
// or an error to report. The new copy gets "--background" when `background`
// is set, and the port when it is not the usual one. An installed copy of a
// newer version is not replaced (an error) unless `allowOlder` is set. One
// start at a time installs; a start whose file is already installed and
// running opens the page (nothing with `background`) and ends. A failed
// install starts the old installed copy again; a background start then only
// logs (returns true).
Result<bool> maybeInstall(int port, bool background, bool allowOlder = false);

// Asks a copy serving the local page on `port` to quit and waits a few
// seconds at most for the port to close.
void askRunningToQuit(int port);

// Replaces `target` with a flushed copy of `source`, through target + ".new".
// A `target` that cannot be written over (it runs) is renamed aside to
// target + ".old-…" first and removed when it can be.
Result<> copyFile(const std::string& source, const std::string& target);

// Removes the set-aside old copies of `target` that nothing runs any more.
void removeSetAside(const std::string& target);

// Makes the program file start at every sign-in, with "--background".
Result<> setRunAtLogin(const std::string& exePath);

// Starts a downloaded, verified program file with "--background" (and the
// port when it is not the usual one, so that it finds the running copy to
// take over from) and without a console window; does not wait for it.
Result<> launchUpdate(const std::string& exePath, int port);

// What an uninstall leaves for a while: the programs that still ran from
// the program's own folder when it returned, which the folder's removal
// waits for.
struct Uninstalled {
  std::string folder;
  std::vector<std::string> stillRunning;  // "navo-print.exe (process 4012)"
  // What the user is told about them; empty when nothing runs there.
  std::string note() const;
};

// Removes start at sign-in, the Start menu and Apps entries, the extension
// host registration and the settings of `dataDir`. For the program's own
// data folder it then asks the extension hosts that run from there to end
// and waits a few seconds for every program running from there (this one
// aside) to end.
Uninstalled removeInstall(const std::string& dataDir);
// The program's own data folder goes as a whole once this program has
// ended (tried every second for a minute while something runs from it);
// any other folder (-config) only loses the files this program made there.
// The error is that of starting the delayed removal.
Result<> removeFolder(const std::string& dataDir);
// Both, for the local page (the removal started, not finished).
Result<Uninstalled> uninstall(const std::string& dataDir);

// The install folder as the help text names it.
const char* installFolderHint();

// The path with links resolved and made absolute; the cleaned input where
// it cannot be resolved (a file that does not exist yet).
std::string resolvedPath(const std::string& path);
// Whether two resolved paths name the same file: letter case ignored on
// Windows, exact on POSIX.
bool samePath(const std::string& a, const std::string& b);

}  // namespace navo
