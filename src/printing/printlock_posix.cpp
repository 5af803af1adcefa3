// The printer lock on Linux: flock(2) on one lock file per printer key in a
// folder private to the user. The kernel drops the lock when its holder's
// descriptor closes, so a holder that dies never blocks the next print.
//
// The folder is $XDG_RUNTIME_DIR/navo-print: the per-user runtime place
// (owned by the user, mode 0700, on a local tmpfs where flock is reliable,
// emptied at logout) shared by every process of the session, the agent and
// the browser-started extension host alike. Without that variable the
// fallback is /tmp/navo-print-<uid>, created 0700 and checked to be ours,
// since anyone may create names in /tmp.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "base/process.h"
#include "printing/printlock.h"
#include "settings/logging.h"

namespace navo {
namespace {

using Clock = std::chrono::steady_clock;

// How often a waiting print looks again; short against the time a label
// takes, so a released printer is taken up at once.
constexpr std::chrono::milliseconds pollInterval{20};

class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd& operator=(UniqueFd&&) = delete;
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// The program never changes its user, so the id is asked once.
uid_t ourUid() {
  static const uid_t uid = ::geteuid();
  return uid;
}

std::string lockFolder() {
  const std::string runtime = getEnv("XDG_RUNTIME_DIR");
  if (!runtime.empty() && runtime.front() == '/') return runtime + "/navo-print";
  return "/tmp/navo-print-" + std::to_string(ourUid());
}

// The folder, made if missing, and refused unless it is a real folder of
// ours that nobody else can write to.
Result<> ensurePrivateFolder(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return failf("creating %s: %s", dir, std::strerror(errno));
  struct stat st{};
  if (::lstat(dir.c_str(), &st) != 0) return failf("%s: %s", dir, std::strerror(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ourUid() || (st.st_mode & 077) != 0)
    return failf("%s is not a private folder of this user", dir);
  return {};
}

bool validKey(const std::string& key) {
  return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
           c == '_';
  });
}

// The folder is checked once per run, not per print: the last folder found
// good is remembered, and a lock file that can't be opened in it (the folder
// gone since, say at logout) sends the next print back to the check.
class CheckedFolder {
 public:
  Result<std::string> get() {
    std::string dir = lockFolder();
    std::lock_guard lock(mu_);
    if (dir != checked_) {
      TRY(ensurePrivateFolder(dir));
      checked_ = dir;
    }
    return dir;
  }
  void forget() {
    std::lock_guard lock(mu_);
    checked_.clear();
  }

 private:
  std::mutex mu_;
  std::string checked_;
};

CheckedFolder& checkedFolder() {
  static CheckedFolder f;
  return f;
}

Result<UniqueFd> openLockFile(const std::string& key) {
  if (!validKey(key)) return failf("invalid printer lock key %q", key);
  for (int attempt = 0;; ++attempt) {
    std::string path = TRY(checkedFolder().get());
    path.reserve(path.size() + key.size() + 6);
    path += '/';
    path += key;
    path += ".lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) return UniqueFd(fd);
    if (errno != ENOENT || attempt > 0) return failf("opening %s: %s", path, std::strerror(errno));
    checkedFolder().forget();
  }
}

}  // namespace

Result<> withPrinterLock(const Context& ctx, const std::string& key, std::chrono::milliseconds wait,
                         const std::function<Result<>()>& action) {
  auto fd = openLockFile(key);
  if (!fd) {
    logf("printer lock unavailable (%v); printing without it", fd.error());
    return action();
  }
  const auto until = Clock::now() + wait;
  for (;;) {
    if (::flock(fd->get(), LOCK_EX | LOCK_NB) == 0) break;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return failf("waiting for the printer: %s", std::strerror(errno));
    const auto now = Clock::now();
    if (now >= until || ctx.wait(std::min<Clock::duration>(pollInterval, until - now)))
      return fail(printerBusy(ctx));
  }
  // Closing the descriptor releases the lock.
  return action();
}

}  // namespace navo
