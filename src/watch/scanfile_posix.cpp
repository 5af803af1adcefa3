// The watched folder on Linux: lstat-based listing, scans opened without
// following links, and the write probe built on read leases.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include "base/files.h"
#include "watch/scanfile.h"

namespace navo {

namespace {

Error sysError(const std::string& op, const std::string& path, int err) {
  return Error(op + " " + path + ": " + std::strerror(err));
}

TimePoint timeOf(const struct timespec& ts) {
  return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::seconds(ts.tv_sec) +
                                                                   std::chrono::nanoseconds(ts.tv_nsec)));
}

FileStamp stampOf(const struct stat& st) {
  return FileStamp{static_cast<std::int64_t>(st.st_size), timeOf(st.st_mtim), timeOf(st.st_ctim),
                   static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

EntryKind kindOf(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::file;
  if (S_ISDIR(mode)) return EntryKind::folder;
  return EntryKind::other;
}

}  // namespace

Result<std::vector<FolderEntry>> listFolder(const std::string& dir,
                                            const std::function<bool(std::string_view)>& wanted) {
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
  if (!d) return fail(sysError("open", dir, errno));
  std::vector<FolderEntry> out;
  for (;;) {
    errno = 0;
    const dirent* ent = ::readdir(d.get());
    if (!ent) {
      if (errno != 0) return fail(sysError("read", dir, errno));
      break;
    }
    std::string_view name = ent->d_name;
    if (name == "." || name == ".." || !wanted(name)) continue;
    FolderEntry e;
    e.name = std::string(name);
    struct stat st{};
    if (::fstatat(::dirfd(d.get()), ent->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      e.statOK = true;
      e.kind = kindOf(st.st_mode);
      e.size = st.st_size;
      e.modified = timeOf(st.st_mtim);
    }
    out.push_back(std::move(e));
  }
  std::sort(out.begin(), out.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return out;
}

std::optional<TimePoint> folderModified(const std::string& dir) {
  struct stat st{};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return timeOf(st.st_mtim);
}

bool folderTimeFaithful(const std::string& dir) {
  static constexpr unsigned long kFaithful[] = {
      0xEF53,      // ext2, ext3, ext4
      0x58465342,  // xfs
      0x9123683E,  // btrfs
      0x01021994,  // tmpfs
      0x794C7630,  // overlayfs
      0x2FC12FC1,  // zfs
      0xF2F52010,  // f2fs
  };
  struct statfs fs{};
  return ::statfs(dir.c_str(), &fs) == 0 &&
         std::find(std::begin(kFaithful), std::end(kFaithful), static_cast<unsigned long>(fs.f_type)) !=
             std::end(kFaithful);
}

Result<ScanFile> ScanFile::open(const std::string& path) {
  // O_NONBLOCK: a FIFO or a device opens at once instead of waiting for a
  // writer, and is then turned away by its type.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP) return fail(Error::wrap(path, errNotRegular()));
    if (errno == EWOULDBLOCK) return fail(Error::wrap(path, errInUse()));  // under a write lease
    return fail(sysError("open", path, errno));
  }
  ScanFile f;
  f.handle_ = fd;
  f.path_ = path;
  struct stat st{};
  if (::fstat(fd, &st) != 0) return fail(sysError("stat", path, errno));
  if (!S_ISREG(st.st_mode)) return fail(Error::wrap(path, errNotRegular()));
  f.stamp_ = stampOf(st);
  return f;
}

void ScanFile::close() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
}

Result<std::string> ScanFile::readAt(std::int64_t offset, std::size_t n) const {
  std::string out(n, '\0');
  std::size_t have = 0;
  while (have < n) {
    const ssize_t got = ::pread(static_cast<int>(handle_), out.data() + have, n - have,
                                static_cast<off_t>(offset + static_cast<std::int64_t>(have)));
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(sysError("read", path_, errno));
    }
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  out.resize(have);
  return out;
}

Result<std::string> ScanFile::read(std::size_t max) const {
  // One byte past the size seen at the open shows the end without a second
  // allocation; a file that grew since is read on, up to max + 1 bytes.
  constexpr std::size_t kStep = 64 * 1024;
  std::size_t want = std::min<std::size_t>(static_cast<std::size_t>(std::max<std::int64_t>(stamp_.size, 0)), max) + 1;
  std::string out = TRY(readAt(0, want));
  while (out.size() == want && out.size() <= max) {
    const std::size_t more = std::min(kStep, max + 1 - out.size());
    const std::string next = TRY(readAt(static_cast<std::int64_t>(out.size()), more));
    out += next;
    want += more;
  }
  return out;
}

Result<bool> ScanFile::unchanged() const {
  struct stat now{}, named{};
  if (::fstat(static_cast<int>(handle_), &now) != 0) return fail(sysError("stat", path_, errno));
  if (::lstat(path_.c_str(), &named) != 0) {
    if (errno == ENOENT) return false;
    return fail(sysError("stat", path_, errno));
  }
  return stampOf(now) == stamp_ && stampOf(named) == stamp_;
}

Result<> ScanFile::moveTo(const std::string& target) {
  auto moved = moveNoReplace(path_, target);
  if (!moved) {
    if (isAlreadyExists(moved.error())) return fail(Error::wrap(target, errNameTaken()));
    return moved;
  }
  path_ = target;
  // A rename stamps the file's change time: what is held from now on.
  struct stat st{};
  if (::fstat(static_cast<int>(handle_), &st) == 0) stamp_ = stampOf(st);
  return {};
}

std::size_t maxNameLength(const std::string& folder) {
  const long n = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return n > 0 ? static_cast<std::size_t>(n) : 255;
}

std::size_t nameLength(std::string_view name) { return name.size(); }

Result<> writeFileReplacing(const std::string& path, std::string_view bytes) {
  const std::string tmp = path + ".tmp";
  // A leftover ".tmp" (or anything planted under that name) goes first, so
  // that the file written is always a new one of ours, never a link's target.
  (void)::unlink(tmp.c_str());
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return fail(sysError("create", tmp, errno));
  int err = 0;
  for (std::string_view rest = bytes; !rest.empty() && err == 0;) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno != EINTR) err = errno;
    if (n > 0) rest.remove_prefix(static_cast<std::size_t>(n));
  }
  // Data first, then the name: the note is never seen half-written.
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(tmp.c_str());
    return fail(sysError("write", path, err));
  }
  return {};
}

namespace {

// A program that opens the file for writing while we hold the lease breaks
// it, and the kernel tells the holder with SIGIO, whose default action ends
// the process. The lease is dropped at once anyway, so the signal carries no
// news: ignore it unless someone else already handles it.
void ignoreLeaseBreaks() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction old{};
    if (::sigaction(SIGIO, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
      struct sigaction ign{};
      ign.sa_handler = SIG_IGN;
      ::sigemptyset(&ign.sa_mask);
      ::sigaction(SIGIO, &ign, nullptr);
    }
  });
}

}  // namespace

WriteState writeState(const std::string& path) {
  ignoreLeaseBreaks();
  // O_NONBLOCK: a file under another program's write lease fails at once
  // instead of waiting for that lease.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == EWOULDBLOCK ? WriteState::held : WriteState::unknown;
  // A read lease is refused (EAGAIN) while any process has the file open for
  // writing. EACCES (not our file, no CAP_LEASE) and EINVAL (no leases on
  // this file system) leave the question open.
  WriteState state = WriteState::unknown;
  if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    state = WriteState::closed;
  } else if (errno == EAGAIN) {
    state = WriteState::held;
  }
  ::close(fd);
  return state;
}

}  // namespace navo
