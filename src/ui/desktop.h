// The agent's small dealings with the desktop: the error message box, opening
// a page in the user's browser, and the outside requests to quit.
//
// Windows: MessageBoxW titled "Navo Print", rundll32 url.dll, the console
// control handler. Linux: one line on standard error, xdg-open, SIGINT and
// SIGTERM.
#pragma once

#include <functional>
#include <string>

namespace navo {

void showError(const std::string& message);

// Starts the opener and does not wait; a failure to start is ignored.
void openBrowser(const std::string& url);

// Calls `quit` (from another thread) when the system asks the program to end.
void installQuitTriggers(std::function<void()> quit);

}  // namespace navo
