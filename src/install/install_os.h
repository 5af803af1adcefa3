// The moves of the install sequences that each system makes its own way.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"

namespace navo {

// Copies `source` to a new file `tmp` and flushes it to the disk, so that a
// crash after the rename never leaves a program file with holes.
Result<> writeCopy(const std::string& source, const std::string& tmp);

// Held by one install step at a time for the user's installed program
// file: a named mutex on Windows (its name made from the path), a lock on
// a file beside it on POSIX. Released when destroyed.
class InstallLock {
 public:
  virtual ~InstallLock() = default;
  bool waited = false;  // another start held it when we asked
};
// Waits at most `limit` for the lock.
Result<std::unique_ptr<InstallLock>> lockInstall(const std::string& target, std::chrono::milliseconds limit);

// The entries that let a user find the program again after a quit: a Start
// menu shortcut "Navo Print" to the installed copy and, on Windows, its
// Apps & features entry (per user). Linux: the menu entry of the desktop
// (an XDG application entry); it has no list of installed programs.
Result<> addStartEntries(const std::string& exePath);
// Removes both; missing ones are no error, other failures are logged.
void removeStartEntries();

// One argument of a desktop entry's Exec line, quoted and escaped (POSIX).
Result<std::string> desktopExecArgument(const std::string& arg);

// A folder itself, not a link (or junction) to one.
bool isRealFolder(const std::string& path);

// Removes the start-at-sign-in entry; an entry that is not there is no
// error, other failures are logged.
void removeRunAtLogin();

// Starts the removal of the whole folder a few seconds from now, by a
// process that outlives this one.
Result<> startDelayedRemoval(const std::string& dir);

// The processes of this user other than this one that keep `dir` from
// being removed, each as "navo-print.exe (process 4012)": on Windows those
// whose program file is in it; on POSIX none (a running program file can
// be removed).
std::vector<std::string> programsRunningFrom(const std::string& dir);

}  // namespace navo
