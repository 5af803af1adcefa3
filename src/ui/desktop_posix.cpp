// Desktop dealings on Linux.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "ui/desktop.h"
#include "base/process.h"
#include "base/thread.h"

namespace navo {
namespace {

sigset_t quitSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void showError(const std::string& message) {
  if (desktop_detail::captureMessage(message)) return;
  std::fprintf(stderr, "Navo Print: %s\n", message.c_str());
  std::fflush(stderr);
}

void showInfo(const std::string& message) { showError(message); }

void openBrowser(const std::string& url) { (void)startProcess("xdg-open", {url}); }

Result<> openFolder(const std::string& dir) {
  auto started = startProcess("xdg-open", {dir});
  if (!started) return failWrap("couldn't start the file manager (xdg-open)", started.error());
  return {};
}

void announcePage(const std::string& url) {
  if (!isatty(STDOUT_FILENO)) return;
  std::printf("Navo Print is running: open %s in your browser\n", url.c_str());
  std::fflush(stdout);
}

void holdQuitSignals() {
  // Taken synchronously by one waiter, so no handler runs in an arbitrary
  // thread.
  const sigset_t set = quitSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void installQuitTriggers(std::function<void()> quit, std::function<void()>) {
  holdQuitSignals();
  (void)startDetachedThread([quit = std::move(quit)] {
    const sigset_t set = quitSignals();
    int sig = 0;
    while (sigwait(&set, &sig) == 0) quit();
  });
}

}  // namespace navo
