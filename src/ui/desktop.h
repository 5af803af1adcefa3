// The agent's small dealings with the desktop: the error message box, opening
// a page in the user's browser, telling a terminal where the page is, and
// the outside requests to quit.
//
// Windows: MessageBoxW titled "Navo Print", rundll32 url.dll from System32,
// Explorer, the console control handler. Linux: one line on standard error,
// xdg-open, SIGINT and SIGTERM.
//
// When NAVO_MESSAGE_LOG names a file, showError appends its message there as
// one line instead, so that whole-program tests never wait on a message box.
#pragma once

#include <functional>
#include <string>

#include "base/result.h"

namespace navo {

void showError(const std::string& message);
// A plain confirmation, captured the same way.
void showInfo(const std::string& message);

// Starts the opener and does not wait; a failure to start is ignored.
void openBrowser(const std::string& url);

// Shows the folder in the file manager (Explorer on Windows, xdg-open on
// Linux); an error when the opener could not be started. Does not wait.
Result<> openFolder(const std::string& dir);

// On Linux, when standard output is a terminal: one line there with the
// page address. Nothing on Windows (the program has no console).
void announcePage(const std::string& url);

// Keeps the quit signals for the waiter that installQuitTriggers starts:
// on Linux, blocks SIGINT and SIGTERM in this thread and so in every thread
// started after it. Call before any other thread exists.
void holdQuitSignals();

// Calls `quit` (from another thread) when the system asks the program to end.
// Where the system ends the process once it has asked (a Windows console's
// close, sign-out and shutdown), `stop` runs too before the answer.
void installQuitTriggers(std::function<void()> quit, std::function<void()> stop);

namespace desktop_detail {
// True when the message went to the NAVO_MESSAGE_LOG file.
bool captureMessage(const std::string& message);
}  // namespace desktop_detail

}  // namespace navo
