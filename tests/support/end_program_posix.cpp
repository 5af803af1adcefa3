// Through /proc/<pid>/exe.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "tests/support/end_program.h"

namespace navo {
namespace {

std::string exeOf(const std::string& pid) {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink(("/proc/" + pid + "/exe").c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "";
}

}  // namespace

int endProgramsAt(const std::string& exePath) {
  char want[PATH_MAX];
  if (!::realpath(exePath.c_str(), want)) return 0;
  std::vector<std::string> pids;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string pid = e.path().filename().string();
    if (pid.find_first_not_of("0123456789") == std::string::npos && exeOf(pid) == want) pids.push_back(pid);
  }
  for (const auto& pid : pids) ::kill(std::atoi(pid.c_str()), SIGKILL);
  // A killed process loses its exe link at once, even before it is reaped.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (const auto& pid : pids)
    while (exeOf(pid) == want && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return static_cast<int>(pids.size());
}

}  // namespace navo
