// File primitives on POSIX: open(2) with explicit modes, rename(2).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#include "base/files.h"

namespace navo {

// Implements the file primitives with POSIX calls, turning errno into errors that carry the
// operation and the path. Descriptors live in AppendFile and HeldFile, where -1 means none and
// moving hands over ownership, or are opened and closed within one call. Reads and writes retry
// after interrupts, and whole-file reads go through the shared loop readAllFrom(). The sentinels
// and that loop are declared here by hand and must match their definitions.
const Error& errNotExist();
const Error& errExist();
Result<std::string> readAllFrom(const std::function<Result<std::size_t>(char*, std::size_t)>& readSome,
                                std::int64_t sizeHint, std::size_t max);

namespace {

// Wrapping the sentinels for ENOENT and EEXIST is what lets isNotFound() and isAlreadyExists()
// recognise these failures; other codes become plain text from strerror.
Error osError(const std::string& op, const std::string& path, int err) {
  if (err == ENOENT) return Error::wrap(op + " " + path, errNotExist());
  if (err == EEXIST) return Error::wrap(op + " " + path, errExist());
  return Error(op + " " + path + ": " + std::strerror(err));
}

// Writes everything, retrying short writes and interrupts.
Result<> writeAll(int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(osError("write", path, errno));
    }
    // A write may take only part: if 4096 of 10000 bytes went out, the remaining 5904 are tried
    // next.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<> makeDirsWithMode(const std::string& dir, mode_t mode) {
  if (dir.empty()) return {};
  struct stat st{};
  // stat follows links, so a link to a folder is accepted as the folder.
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return fail("mkdir " + dir + ": not a directory");
  }
  const std::string parent = parentPath(dir);
  // Parents come first, since mkdir creates one level only. The comparison with dir stops the
  // recursion at the root, which is its own parent.
  if (!parent.empty() && parent != dir) TRY(makeDirsWithMode(parent, mode));
  // EEXIST is accepted because another process may create the folder after the stat above. It also
  // covers "a/b/", whose parent "a/b" the recursion has just made.
  if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) return fail(osError("mkdir", dir, errno));
  return {};
}

Result<> writeWithMode(const std::string& path, std::string_view bytes, mode_t mode, bool sync) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return fail(osError("open", path, errno));
  auto written = writeAll(fd, bytes, path);
  // The first failure is the one reported: sync is skipped after a failed write, and close runs in
  // either case but only replaces a success.
  if (written && sync && ::fsync(fd) != 0) written = fail(osError("sync", path, errno));
  if (::close(fd) != 0 && written) written = fail(osError("close", path, errno));
  return written;
}

}  // namespace

Result<> makePrivateDirs(const std::string& dir) { return makeDirsWithMode(dir, 0700); }
Result<> makeDirs(const std::string& dir) { return makeDirsWithMode(dir, 0755); }

Result<std::string> readFile(const std::string& path, std::size_t max) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(osError("open", path, errno));
  struct stat st{};
  // The size is just a hint for the buffer. If fstat fails, or the file reports 0, the loop still
  // reads to the end.
  const std::int64_t size = ::fstat(fd, &st) == 0 ? st.st_size : 0;
  auto out = readAllFrom(
      [&](char* buf, std::size_t n) -> Result<std::size_t> {
        for (;;) {
          const ssize_t got = ::read(fd, buf, n);
          // A count of 0 is passed on as it is; readAllFrom() takes it as the end of the file.
          if (got >= 0) return static_cast<std::size_t>(got);
          if (errno != EINTR) return fail(osError("read", path, errno));
        }
      },
      size, max);
  ::close(fd);
  return out;
}

Result<> writePrivateFile(const std::string& path, std::string_view bytes) {
  // The rename that follows an atomic write must not publish data still only
  // in the cache.
  return writeWithMode(path, bytes, 0600, true);
}

Result<> writeFile(const std::string& path, std::string_view bytes) {
  return writeWithMode(path, bytes, 0644, false);
}

Result<> removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(osError("remove", path, errno));
  return {};
}

Result<> renameFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(osError("rename", from, errno));
  return {};
}

Result<> moveNoReplace(const std::string& from, const std::string& to) {
  // The kernel checks the name and renames in one step, leaving no gap in which a target could
  // appear and be replaced.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  int err = errno;
  // These three codes can mean that the call or its flag is not supported, so the link method gets
  // a try. Anything else, a taken name included, is final.
  if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return fail(osError("rename", from, err));
  // A file system without the flag: a hard link claims the name only when
  // it is free.
  if (::link(from.c_str(), to.c_str()) == 0) {
    // Both names refer to the same file until the old one is removed, which completes the move.
    if (::unlink(from.c_str()) == 0) return {};
    // Saved before the next unlink can overwrite errno. Dropping the new name leaves the file
    // under its old one.
    err = errno;
    ::unlink(to.c_str());
    return fail(osError("rename", from, err));
  }
  // A taken name (EEXIST), or a file system without hard links either: the
  // file stays where it was.
  return fail(osError("rename", from, errno));
}

AppendFile::AppendFile(AppendFile&& o) noexcept : handle_(o.handle_) { o.handle_ = -1; }
AppendFile& AppendFile::operator=(AppendFile&& o) noexcept {
  if (this != &o) {
    // The old descriptor must be closed before it is overwritten or it would leak; a failure of
    // that close is not reported.
    close();
    handle_ = o.handle_;
    o.handle_ = -1;
  }
  return *this;
}
AppendFile::~AppendFile() { close(); }

Result<AppendFile> AppendFile::open(const std::string& path) {
  // O_APPEND has the kernel put each write at the file's current end, wherever the previous write
  // stopped.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fail(osError("open", path, errno));
  AppendFile f;
  f.handle_ = fd;
  return f;
}

Result<AppendFile> AppendFile::createNew(const std::string& path) {
  // O_EXCL makes creation fail with EEXIST when the name is taken, even by a dangling link.
  // createTempFile() relies on that to try another name.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail(osError("create", path, errno));
  AppendFile f;
  f.handle_ = fd;
  return f;
}

bool AppendFile::isOpen() const { return handle_ >= 0; }

std::int64_t AppendFile::size() const {
  struct stat st{};
  if (handle_ < 0 || ::fstat(static_cast<int>(handle_), &st) != 0) return 0;
  return st.st_size;
}

Result<std::size_t> AppendFile::write(std::string_view bytes) {
  if (handle_ < 0) return fail("write: file is not open");
  // The object does not keep its path, so messages say "file" instead. Since writeAll() writes
  // everything or fails, success always reports the full length; after a failure, part of the
  // bytes may already be in the file.
  TRY(writeAll(static_cast<int>(handle_), bytes, "file"));
  return bytes.size();
}

Result<> AppendFile::sync() {
  if (handle_ < 0) return fail("sync: file is not open");
  if (::fsync(static_cast<int>(handle_)) != 0) return fail(osError("sync", "file", errno));
  return {};
}

Result<> AppendFile::truncate() {
  if (handle_ < 0) return fail("truncate: file is not open");
  if (::ftruncate(static_cast<int>(handle_), 0) != 0) return fail(osError("truncate", "file", errno));
  return {};
}

Result<> AppendFile::close() {
  if (handle_ < 0) return {};
  const int rc = ::close(static_cast<int>(handle_));
  // Cleared before the result is looked at, so the destructor or a second close() cannot close a
  // descriptor number that may by then belong to another file.
  handle_ = -1;
  if (rc != 0) return fail(osError("close", "file", errno));
  return {};
}

Result<> makeOwnFolder(const std::string& dir) {
  TRY(makePrivateDirs(dir));
  // makePrivateDirs() leaves a folder that already exists as it was, so the mode is set here in
  // any case. Only dir itself is changed, not its parents.
  if (::chmod(dir.c_str(), 0700) != 0) return fail(osError("chmod", dir, errno));
  return {};
}

Result<HeldFile> HeldFile::open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(osError("open", path, errno));
  HeldFile f;
  f.handle_ = fd;
  f.path_ = path;
  return f;
}

Result<> HeldFile::readAll(const std::function<void(std::string_view)>& piece) const {
  if (handle_ == -1) return fail("read: file is not open");
  const int fd = static_cast<int>(handle_);
  // The read position belongs to the descriptor and stays at the end after a full pass; rewinding
  // lets every call cover the whole file.
  if (::lseek(fd, 0, SEEK_SET) != 0) return fail(osError("seek", path_, errno));
  char buf[262144];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(osError("read", path_, errno));
    if (n == 0) return {};
    // The view points into buf, which the next read overwrites, so piece must copy whatever it
    // wants to keep. With full reads, a file of 600000 bytes arrives as 262144, 262144 and 75712.
    piece(std::string_view(buf, static_cast<std::size_t>(n)));
  }
}

void HeldFile::close() {
  if (handle_ != -1) ::close(static_cast<int>(handle_));
  // Resetting to -1 makes a repeated close, such as the destructor's, do nothing.
  handle_ = -1;
}

}  // namespace navo
