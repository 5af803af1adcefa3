// Desktop dealings on Windows.
#include "ui/desktop.h"
#include "base/process.h"
#include "base/win.h"

namespace navo {
namespace {

std::function<void()>* quitHook = nullptr;

BOOL WINAPI onConsoleControl(DWORD) {
  if (quitHook) (*quitHook)();
  return TRUE;
}

}  // namespace

void showError(const std::string& message) {
  if (desktop_detail::captureMessage(message)) return;
  MessageBoxW(nullptr, widen(message).c_str(), L"Navo Print", MB_OK | MB_ICONERROR);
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

void installQuitTriggers(std::function<void()> quit) {
  // Only a copy started from a console gets these; the tray is the usual way out.
  quitHook = new std::function<void()>(std::move(quit));
  SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

}  // namespace navo
