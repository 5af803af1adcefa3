// File primitives on POSIX: open(2) with explicit modes, rename(2).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/files.h"

namespace navo {

const Error& errNotExist();
const Error& errExist();

namespace {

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
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

Result<> makePrivateDirs(const std::string& dir) {
  if (dir.empty()) return {};
  struct stat st{};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return fail("mkdir " + dir + ": not a directory");
  }
  const std::string parent = parentPath(dir);
  if (!parent.empty() && parent != dir) TRY(makePrivateDirs(parent));
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(osError("mkdir", dir, errno));
  return {};
}

Result<std::string> readFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(osError("open", path, errno));
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return fail(osError("read", path, err));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

Result<> writePrivateFile(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fail(osError("open", path, errno));
  auto written = writeAll(fd, bytes, path);
  // The rename that follows must not publish data still only in the cache.
  if (written && ::fsync(fd) != 0) written = fail(osError("sync", path, errno));
  if (::close(fd) != 0 && written) written = fail(osError("close", path, errno));
  return written;
}

Result<> removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(osError("remove", path, errno));
  return {};
}

Result<> renameFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(osError("rename", from, errno));
  return {};
}

AppendFile::AppendFile(AppendFile&& o) noexcept : handle_(o.handle_) { o.handle_ = -1; }
AppendFile& AppendFile::operator=(AppendFile&& o) noexcept {
  if (this != &o) {
    close();
    handle_ = o.handle_;
    o.handle_ = -1;
  }
  return *this;
}
AppendFile::~AppendFile() { close(); }

Result<AppendFile> AppendFile::open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fail(osError("open", path, errno));
  AppendFile f;
  f.handle_ = fd;
  return f;
}

Result<AppendFile> AppendFile::createNew(const std::string& path) {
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
  TRY(writeAll(static_cast<int>(handle_), bytes, "file"));
  return bytes.size();
}

Result<> AppendFile::close() {
  if (handle_ < 0) return {};
  const int rc = ::close(static_cast<int>(handle_));
  handle_ = -1;
  if (rc != 0) return fail(osError("close", "file", errno));
  return {};
}

}  // namespace navo
