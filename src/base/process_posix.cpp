// The process seam on POSIX: /proc/self/exe, getenv, posix_spawnp.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/process.h"

extern char** environ;

namespace navo {

const char* osName() { return "linux"; }

const char* exeSuffix() { return ""; }

std::string systemProgram(std::string_view name) { return std::string(name); }

std::string selfPath() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<std::size_t>(n));
}

std::string getEnv(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  return v ? v : "";
}

std::string homeDir() { return getEnv("HOME"); }

std::string hostName() {
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

std::vector<std::string> programArgs(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void setBinaryStdio() {}

Child::Child(Child&& o) noexcept : handle_(o.handle_.exchange(-1)) {}
Child& Child::operator=(Child&& o) noexcept {
  handle_ = o.handle_.exchange(-1);
  return *this;
}
// A child that is never waited for stays a zombie until we exit; the
// programs we start and forget (the browser opener) are short-lived.
Child::~Child() = default;

Result<int> Child::wait() {
  if (handle_ <= 0) return fail("wait: no process");
  int status = 0;
  pid_t r;
  do r = ::waitpid(static_cast<pid_t>(handle_), &status, 0);
  while (r < 0 && errno == EINTR);
  if (r < 0) return failf("wait: %s", std::strerror(errno));
  handle_ = -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

Result<> Child::kill() {
  if (handle_ <= 0) return fail("kill: no process");
  if (::kill(static_cast<pid_t>(handle_), SIGKILL) != 0) return failf("kill: %s", std::strerror(errno));
  return {};
}

namespace {

// Nothing of ours but the standard streams goes along: libraries (the HTTP
// server's sockets among them) do not all mark theirs close-on-exec, and a
// browser holding our listening socket would keep the port taken. A
// detached program also gets /dev/null for those, a session of its own,
// its own folder as working folder, and no blocked signal of ours.
Result<pid_t> spawn(const std::string& program, const std::vector<std::string>& args, bool detached) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (const int e = ::posix_spawn_file_actions_init(&actions); e != 0)
    return failf("starting %s: %s", program, std::strerror(e));
  ::posix_spawnattr_init(&attr);
  int err = ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  for (int fd = 0; detached && fd < 3 && err == 0; ++fd)
    err = ::posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  // A detached program runs in its own folder, so that it never keeps the
  // folder we were started from in use.
  const std::size_t slash = program.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : (slash == 0 ? "/" : program.substr(0, slash));
  if (detached && !folder.empty() && err == 0) err = ::posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  // The child starts with no signal blocked, whatever this thread holds
  // (the agent keeps its quit signals for one waiter).
  sigset_t none;
  sigemptyset(&none);
  if (err == 0) err = ::posix_spawnattr_setsigmask(&attr, &none);
  if (err == 0)
    err = ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | (detached ? POSIX_SPAWN_SETSID : 0));
  pid_t pid = 0;
  if (err == 0) err = ::posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attr);
  if (err != 0) return failf("starting %s: %s", program, std::strerror(err));
  return pid;
}

}  // namespace

Result<Child> startProcess(const std::string& program, const std::vector<std::string>& args) {
  Child c;
  c.handle_ = TRY(spawn(program, args, false));
  return c;
}

Result<> startDetached(const std::string& program, const std::vector<std::string>& args) {
  TRY(spawn(program, args, true));
  return {};
}

}  // namespace navo
