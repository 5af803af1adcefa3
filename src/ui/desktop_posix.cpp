// Desktop dealings on Linux.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <thread>

#include "ui/desktop.h"
#include "base/process.h"

namespace navo {

void showError(const std::string& message) {
  std::fprintf(stderr, "Navo Print: %s\n", message.c_str());
  std::fflush(stderr);
}

void openBrowser(const std::string& url) { (void)startProcess("xdg-open", {url}); }

void installQuitTriggers(std::function<void()> quit) {
  // Blocked in every thread started after this, and taken synchronously by
  // one waiter, so no handler runs in an arbitrary thread.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set, quit = std::move(quit)] {
    int sig = 0;
    while (sigwait(&set, &sig) == 0) quit();
  }).detach();
}

}  // namespace navo
