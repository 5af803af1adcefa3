// Child processes over pipes on POSIX: pipe2, fork and execv.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "tests/support/pipe_process.h"

namespace navo {
namespace {

struct Fd {
  int fd = -1;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

}  // namespace

std::string buildPath(std::string_view path) { return std::string(path); }

Result<PipeRun> runWithPipes(const std::string& program, const std::vector<std::string>& args,
                             std::string_view input, const PipeOptions& options) {
  const std::string& cwd = options.cwd;
  // A program that exits before reading all of its input must not kill us.
  ::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return failf("pipe: %s", std::strerror(errno));
  Fd inRead{in[0]}, inWrite{in[1]};
  if (::pipe2(out, O_CLOEXEC) != 0) return failf("pipe: %s", std::strerror(errno));
  Fd outRead{out[0]}, outWrite{out[1]};

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) return failf("fork: %s", std::strerror(errno));
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec. The program starts
    // with SIGPIPE at its default, as a browser starts its hosts.
    ::signal(SIGPIPE, SIG_DFL);
    if (::dup2(inRead.fd, 0) < 0 || ::dup2(outWrite.fd, 1) < 0) ::_exit(126);
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  inRead.reset();
  outWrite.reset();
  if (options.closeOutput) outRead.reset();

  std::thread feeder([fd = inWrite.fd, input, &options] {
    std::string_view rest = input;
    while (!rest.empty()) {
      const ssize_t n = ::write(fd, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // the program stopped reading
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    if (options.beforeClosingInput) options.beforeClosingInput();
    ::close(fd);
  });
  inWrite.fd = -1;  // closed by the feeder

  PipeRun run;
  char buf[65536];
  while (outRead.fd >= 0) {
    const ssize_t n = ::read(outRead.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    run.output.append(buf, static_cast<std::size_t>(n));
  }
  feeder.join();

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return failf("waitpid: %s", std::strerror(errno));
  }
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

}  // namespace navo
