// Desktop dealings on Windows.
#include "ui/desktop.h"
#include "base/process.h"
#include "base/win.h"

namespace navo {
namespace {

std::function<void()>* quitHook = nullptr;
std::function<void()>* stopHook = nullptr;

// On the system's own thread. After close, sign-out and shutdown the
// process ends as soon as this returns: the orderly stop comes first.
BOOL WINAPI onConsoleControl(DWORD event) {
  if (quitHook) (*quitHook)();
  const bool ending = event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
  if (ending && stopHook) (*stopHook)();
  return TRUE;
}

}  // namespace

void showError(const std::string& message) {
  if (desktop_detail::captureMessage(message)) return;
  // In front: a background start has no window of its own to come with.
  MessageBoxW(nullptr, widen(message).c_str(), L"Navo Print", MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST);
}

void showInfo(const std::string& message) {
  if (desktop_detail::captureMessage(message)) return;
  MessageBoxW(nullptr, widen(message).c_str(), L"Navo Print", MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
}

void openBrowser(const std::string& url) {
  (void)startProcess(systemProgram("rundll32"), {"url.dll,FileProtocolHandler", url});
}

Result<> openFolder(const std::string& dir) {
  // Explorer lives in the Windows folder itself, not in System32.
  std::string root = getEnv("SystemRoot");
  if (root.empty()) root = "C:\\Windows";
  auto started = startProcess(root + "\\explorer.exe", {dir});
  if (!started) return failWrap("couldn't start Explorer", started.error());
  return {};
}

void announcePage(const std::string&) {}

void holdQuitSignals() {}

void installQuitTriggers(std::function<void()> quit, std::function<void()> stop) {
  // Only a copy started from a console gets these; the tray is the usual way out.
  quitHook = new std::function<void()>(std::move(quit));
  stopHook = new std::function<void()>(std::move(stop));
  SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

}  // namespace navo
