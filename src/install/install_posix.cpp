// The install moves on Linux: realpath, an XDG autostart entry, and a
// detached shell for the delayed removal.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "base/files.h"
#include "base/process.h"
#include "install/install.h"
#include "install/install_os.h"
#include "settings/logging.h"

namespace navo {
namespace {

Error osError(const std::string& op, const std::string& path, int err) {
  return Error(op + " " + path + ": " + std::strerror(err));
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { (void)close(); }
  int get() const { return fd_; }
  int close() {
    const int r = fd_ >= 0 ? ::close(fd_) : 0;
    fd_ = -1;
    return r;
  }

 private:
  int fd_;
};

std::string autostartEntry() {
  std::string config = getEnv("XDG_CONFIG_HOME");
  if (config.empty()) config = joinPath(homeDir(), ".config");
  return joinPath(joinPath(config, "autostart"), "navo-print.desktop");
}

}  // namespace

// One quoted Exec argument. The entry's quoting puts a backslash before " ` $
// and \ inside the quotes; the file's string escaping then doubles every
// backslash; and a percent sign, which starts a field code, is doubled.
Result<std::string> desktopExecArgument(const std::string& arg) {
  std::string out = "\"";
  for (char c : arg) {
    if (c == '\n' || c == '\r') return fail("a program path with a line break can't start at sign-in");
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += "\\\\";
    if (c == '\\') out += "\\";
    if (c == '%') out += "%";
    out += c;
  }
  return out + "\"";
}

const char* installFolderHint() { return "~/.config/navo-print"; }

std::string resolvedPath(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf)) return buf;
  return absolutePath(path);
}

bool samePath(const std::string& a, const std::string& b) { return a == b; }

bool isRealFolder(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Result<> writeCopy(const std::string& source, const std::string& tmp) {
  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return fail(osError("open", source, errno));
  // A program file: executable, unlike the data files, also when a leftover
  // of another mode is reused.
  Fd out(::open(tmp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0755));
  if (out.get() < 0) return fail(osError("open", tmp, errno));
  if (::fchmod(out.get(), 0755) != 0) return fail(osError("chmod", tmp, errno));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(in.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(osError("read", source, errno));
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out.get(), buf + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return fail(osError("write", tmp, errno));
      done += w;
    }
  }
  if (::fsync(out.get()) != 0) return fail(osError("flush", tmp, errno));
  if (out.close() != 0) return fail(osError("close", tmp, errno));
  return {};
}

namespace {

class FileLock : public InstallLock {
 public:
  explicit FileLock(int fd) : fd_(fd) {}

 private:
  Fd fd_;  // closing it lets go
};

}  // namespace

Result<std::unique_ptr<InstallLock>> lockInstall(const std::string& target, std::chrono::milliseconds limit) {
  const std::string path = target + ".lock";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fail(osError("open", path, errno));
  auto lock = std::make_unique<FileLock>(fd);
  const auto until = std::chrono::steady_clock::now() + limit;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) return fail(osError("lock", path, errno));
    lock->waited = true;
    if (std::chrono::steady_clock::now() >= until) return fail("another start of Navo Print is still installing");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return lock;
}

Result<> setRunAtLogin(const std::string& exePath) {
  const std::string exec = TRY(desktopExecArgument(exePath));
  const std::string path = autostartEntry();
  TRY(makePrivateDirs(parentPath(path)));
  return writeFileAtomic(path,
                         "[Desktop Entry]\n"
                         "Type=Application\n"
                         "Name=Navo Print\n"
                         "Comment=Prints Navo Hub labels on this PC's label printer\n"
                         "Exec=" + exec + " --background\n"
                         "Terminal=false\n"
                         "X-GNOME-Autostart-enabled=true\n");
}

void removeRunAtLogin() {
  if (auto r = removeFile(autostartEntry()); !r) logf("removing start-at-login: %v", r.error());
}

Result<> startDelayedRemoval(const std::string& dir) {
  // The folder reaches the shell as an argument, never as part of its script.
  return startDetached("/bin/sh", {"-c", "sleep 3; exec rm -rf -- \"$1\"", "navo-print-uninstall", dir});
}

std::vector<std::string> programsRunningFrom(const std::string&) { return {}; }

}  // namespace navo
