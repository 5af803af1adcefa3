// Path conversions and the whole-file replacement built on the OS primitives.
#include "base/files.h"

#include <algorithm>
#include <functional>

#include "base/crypto.h"

namespace navo {

// Holds the file code that needs no system calls of its own: the two file sentinels, UTF-8 path
// conversion, folder listing and a bounded read loop. The whole-file replacement and temporary
// files are composed from primitives such as writePrivateFile(), renameFile() and
// AppendFile::createNew(). Callers test failures with isNotFound() and isAlreadyExists(), which
// work through wrapped errors.
const Error& errNotExist() {
  static const Error e = Error::sentinel("no such file or directory");
  return e;
}

const Error& errExist() {
  static const Error e = Error::sentinel("file already exists");
  return e;
}

bool isNotFound(const Error& e) { return e.is(errNotExist()); }
bool isAlreadyExists(const Error& e) { return e.is(errExist()); }

// The read loop of readFile on both systems. One byte of room past the
// expected size lets the end of the file be seen without growing the buffer.
Result<std::string> readAllFrom(const std::function<Result<std::size_t>(char*, std::size_t)>& readSome,
                                std::int64_t sizeHint, std::size_t max) {
  constexpr std::size_t kStep = 64 * 1024;
  constexpr std::size_t kMostPerRead = 1 << 30;
  std::string out;
  const std::size_t expect = sizeHint > 0 ? static_cast<std::size_t>(sizeHint) : 0;
  // Taking max - 1 before adding 1 keeps the sum from overflowing when max is the largest size_t.
  // A hint of 100 reserves at least 101 bytes: the first read may take 100, and the next finds the
  // end in the spare room.
  out.reserve(std::min(expect, max - 1) + 1);
  while (out.size() < max) {
    std::size_t room = out.capacity() - out.size();
    // The buffer is full, so the file is longer than the hint said; grow by a step and go on.
    if (room == 0) room = kStep;
    room = std::min({room, max - out.size(), kMostPerRead});
    const std::size_t have = out.size();
    out.resize(have + room);
    auto n = readSome(out.data() + have, room);
    if (!n) return fail(n.error());
    // Cuts off the part of the room that the read did not fill, so the next read continues right
    // after the real data.
    out.resize(have + *n);
    if (*n == 0) break;
  }
  return out;
}

std::filesystem::path toPath(std::string_view utf8) {
  // Building from char8_t makes the path class read the bytes as UTF-8 on every platform.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string fromPath(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

std::string joinPath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  return fromPath(toPath(dir) / toPath(name));
}

std::string parentPath(std::string_view path) { return fromPath(toPath(path).parent_path()); }

std::string absolutePath(std::string_view path) {
  std::error_code ec;
  auto p = std::filesystem::absolute(toPath(path), ec);
  if (ec) return std::string(path);
  // Normalising works on the text alone: "/a/x/../b" becomes "/a/b" without following any links.
  return fromPath(p.lexically_normal());
}

Result<std::vector<DirEntry>> listDir(const std::string& dir) {
  namespace fs = std::filesystem;
  std::vector<DirEntry> out;
  std::error_code ec;
  fs::directory_iterator it(toPath(dir), ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    DirEntry e;
    e.name = fromPath(it->path().filename());
    // Kept apart from ec, so an entry that vanishes or cannot be read does not end the listing.
    // Folders skip the size and time, and keep statOK false.
    std::error_code one;
    e.isDir = it->is_directory(one);
    if (!e.isDir) {
      const auto size = it->file_size(one);
      std::error_code two;
      const auto mod = it->last_write_time(two);
      e.statOK = !one && !two;
      if (e.statOK) {
        e.size = static_cast<std::int64_t>(size);
        e.modified = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
            std::chrono::file_clock::to_sys(mod));
      }
    }
    out.push_back(std::move(e));
  }
  // A failure part way through discards the entries gathered so far, rather than pass off a
  // partial list as complete.
  if (ec) return failf("open %s: %s", dir, ec.message());
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
}

Result<bool> pathExists(const std::string& path) {
  std::error_code ec;
  // Links are not followed, so a link whose target is gone still counts as existing. The type is
  // tested before ec because a missing path may set both.
  const auto st = std::filesystem::symlink_status(toPath(path), ec);
  if (st.type() == std::filesystem::file_type::not_found) return false;
  if (ec) return failf("stat %s: %s", path, ec.message());
  return true;
}

Result<> writeFileAtomic(const std::string& path, std::string_view bytes) {
  const std::string tmp = path + ".tmp";
  TRY(writePrivateFile(tmp, bytes));
  return renameFile(tmp, path);
}

Result<TempFile> createTempFile(const std::string& dir, std::string_view prefix,
                                std::string_view suffix) {
  for (int attempt = 0;; ++attempt) {
    unsigned char r[6];
    TRY(randomBytes(r, sizeof r));
    const std::string path = joinPath(dir, std::string(prefix) + hexLower(r, sizeof r) + std::string(suffix));
    auto f = AppendFile::createNew(path);
    if (f) return TempFile{std::move(*f), path};
    // Only a taken name is worth another random part; other errors return at once. Attempts run
    // from 0 to 100, so the 101st collision is returned too.
    if (!f.error().is(errExist()) || attempt == 100) return fail(std::move(f).error());
  }
}

HeldFile::HeldFile(HeldFile&& o) noexcept : handle_(o.handle_), path_(std::move(o.path_)) { o.handle_ = -1; }
HeldFile& HeldFile::operator=(HeldFile&& o) noexcept {
  if (this != &o) {
    // Releases the handle held so far before it is overwritten; the self-assignment test keeps
    // this from closing the very handle being moved.
    close();
    handle_ = o.handle_;
    path_ = std::move(o.path_);
    o.handle_ = -1;
  }
  return *this;
}
HeldFile::~HeldFile() { close(); }

}  // namespace navo
