// File primitives on Windows: wide-character CreateFileW and MoveFileExW.
#include <functional>

#include "base/files.h"
#include "base/win.h"

#include <aclapi.h>
#include <sddl.h>

namespace navo {

const Error& errNotExist();
const Error& errExist();
Result<std::string> readAllFrom(const std::function<Result<std::size_t>(char*, std::size_t)>& readSome,
                                std::int64_t sizeHint, std::size_t max);

namespace {

Error osError(const std::string& op, const std::string& path, DWORD err) {
  if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND)
    return Error::wrap(op + " " + path, errNotExist());
  if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS)
    return Error::wrap(op + " " + path, errExist());
  return Error(op + " " + path + ": " + systemMessage(err));
}

Result<> writeAll(HANDLE h, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    DWORD n = 0;
    if (!WriteFile(h, bytes.data(), chunk, &n, nullptr)) return fail(osError("write", path, GetLastError()));
    bytes.remove_prefix(n);
  }
  return {};
}

// The access list of a private folder as a security descriptor: full
// control for the user, SYSTEM and Administrators, inherited by everything
// made inside, and protected from the parent's entries.
class PrivateDescriptor {
 public:
  static Result<PrivateDescriptor> make() {
    UniqueHandle token;
    HANDLE t = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &t)) return fail("token: " + systemMessage(GetLastError()));
    token.reset(t);
    char buf[512];
    DWORD n = 0;
    if (!GetTokenInformation(token.get(), TokenUser, buf, sizeof buf, &n))
      return fail("token user: " + systemMessage(GetLastError()));
    wchar_t* sid = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf)->User.Sid, &sid))
      return fail("user SID: " + systemMessage(GetLastError()));
    const std::wstring sddl = L"D:P(A;OICI;FA;;;" + std::wstring(sid) + L")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
    LocalFree(sid);
    PrivateDescriptor d;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &d.sd_, nullptr))
      return fail("access list: " + systemMessage(GetLastError()));
    return d;
  }
  PrivateDescriptor() = default;
  PrivateDescriptor(PrivateDescriptor&& o) noexcept : sd_(o.sd_) { o.sd_ = nullptr; }
  PrivateDescriptor(const PrivateDescriptor&) = delete;
  PrivateDescriptor& operator=(const PrivateDescriptor&) = delete;
  ~PrivateDescriptor() {
    if (sd_) LocalFree(sd_);
  }
  PSECURITY_DESCRIPTOR get() const { return sd_; }

 private:
  PSECURITY_DESCRIPTOR sd_ = nullptr;
};

// New folders get the private access list; existing ones are left alone.
Result<> createDirs(const std::string& dir, const PrivateDescriptor* sd) {
  if (dir.empty()) return {};
  const std::wstring w = widen(dir);
  const DWORD attrs = GetFileAttributesW(w.c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES) {
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) return {};
    return fail("mkdir " + dir + ": not a directory");
  }
  const std::string parent = parentPath(dir);
  if (!parent.empty() && parent != dir) TRY(createDirs(parent, sd));
  SECURITY_ATTRIBUTES sa{sizeof sa, sd ? sd->get() : nullptr, FALSE};
  if (!CreateDirectoryW(w.c_str(), sd ? &sa : nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    return fail(osError("mkdir", dir, GetLastError()));
  return {};
}

Result<> writeShared(const std::string& path, std::string_view bytes, DWORD share, bool sync) {
  UniqueHandle h(CreateFileW(widen(path).c_str(), GENERIC_WRITE, share, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return fail(osError("open", path, GetLastError()));
  TRY(writeAll(h.get(), bytes, path));
  if (sync && !FlushFileBuffers(h.get())) return fail(osError("sync", path, GetLastError()));
  return {};
}

}  // namespace

Result<> makePrivateDirs(const std::string& dir) {
  const PrivateDescriptor sd = TRY(PrivateDescriptor::make());
  return createDirs(dir, &sd);
}
Result<> makeDirs(const std::string& dir) { return createDirs(dir, nullptr); }

Result<> makeOwnFolder(const std::string& dir) {
  const PrivateDescriptor sd = TRY(PrivateDescriptor::make());
  TRY(createDirs(dir, &sd));
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  GetSecurityDescriptorDacl(sd.get(), &present, &dacl, &defaulted);
  std::wstring w = widen(dir);
  const DWORD rc = SetNamedSecurityInfoW(w.data(), SE_FILE_OBJECT,
                                         DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                         nullptr, nullptr, dacl, nullptr);
  if (rc != ERROR_SUCCESS) return fail(osError("set access list of", dir, rc));
  return {};
}

Result<std::string> readFile(const std::string& path, std::size_t max) {
  UniqueHandle h(CreateFileW(widen(path).c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return fail(osError("open", path, GetLastError()));
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(h.get(), &size)) size.QuadPart = 0;
  return readAllFrom(
      [&](char* buf, std::size_t n) -> Result<std::size_t> {
        DWORD got = 0;
        if (!ReadFile(h.get(), buf, static_cast<DWORD>(n), &got, nullptr))
          return fail(osError("read", path, GetLastError()));
        return got;
      },
      size.QuadPart, max);
}

Result<> writePrivateFile(const std::string& path, std::string_view bytes) {
  return writeShared(path, bytes, 0, true);
}

Result<> writeFile(const std::string& path, std::string_view bytes) {
  return writeShared(path, bytes, FILE_SHARE_READ, false);
}

Result<> removeFile(const std::string& path) {
  if (!DeleteFileW(widen(path).c_str())) {
    const DWORD err = GetLastError();
    if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND) return fail(osError("remove", path, err));
  }
  return {};
}

Result<> renameFile(const std::string& from, const std::string& to) {
  if (!MoveFileExW(widen(from).c_str(), widen(to).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return fail(osError("rename", from, GetLastError()));
  return {};
}

Result<> moveNoReplace(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING a taken name fails the move.
  if (!MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_WRITE_THROUGH))
    return fail(osError("rename", from, GetLastError()));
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
  // FILE_APPEND_DATA alone makes every write land at the end; sharing lets
  // support staff read the log while the program runs, and lets rotation
  // rename it.
  HANDLE h = CreateFileW(widen(path).c_str(), FILE_APPEND_DATA,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(osError("open", path, GetLastError()));
  AppendFile f;
  f.handle_ = reinterpret_cast<std::intptr_t>(h);
  return f;
}

Result<AppendFile> AppendFile::createNew(const std::string& path) {
  HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(osError("create", path, GetLastError()));
  AppendFile f;
  f.handle_ = reinterpret_cast<std::intptr_t>(h);
  return f;
}

bool AppendFile::isOpen() const { return handle_ != -1; }

std::int64_t AppendFile::size() const {
  LARGE_INTEGER sz{};
  if (handle_ == -1 || !GetFileSizeEx(reinterpret_cast<HANDLE>(handle_), &sz)) return 0;
  return sz.QuadPart;
}

Result<std::size_t> AppendFile::write(std::string_view bytes) {
  if (handle_ == -1) return fail("write: file is not open");
  TRY(writeAll(reinterpret_cast<HANDLE>(handle_), bytes, "file"));
  return bytes.size();
}

Result<> AppendFile::sync() {
  if (handle_ == -1) return fail("sync: file is not open");
  // FlushFileBuffers wants a handle with GENERIC_WRITE, which an append-only
  // handle lacks; a second handle to the same file flushes the same data.
  HANDLE w = ReOpenFile(reinterpret_cast<HANDLE>(handle_), GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
  if (w == INVALID_HANDLE_VALUE) return fail(osError("sync", "file", GetLastError()));
  const BOOL ok = FlushFileBuffers(w);
  const DWORD err = GetLastError();
  CloseHandle(w);
  if (!ok) return fail(osError("sync", "file", err));
  return {};
}

Result<> AppendFile::truncate() {
  if (handle_ == -1) return fail("truncate: file is not open");
  // As in sync(): the append-only handle may not move the file's end.
  HANDLE w = ReOpenFile(reinterpret_cast<HANDLE>(handle_), GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
  if (w == INVALID_HANDLE_VALUE) return fail(osError("truncate", "file", GetLastError()));
  LARGE_INTEGER zero{};
  const BOOL ok = SetFilePointerEx(w, zero, nullptr, FILE_BEGIN) && SetEndOfFile(w);
  const DWORD err = GetLastError();
  CloseHandle(w);
  if (!ok) return fail(osError("truncate", "file", err));
  return {};
}

Result<> AppendFile::close() {
  if (handle_ == -1) return {};
  const BOOL ok = CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
  if (!ok) return fail(osError("close", "file", GetLastError()));
  return {};
}

Result<HeldFile> HeldFile::open(const std::string& path) {
  // FILE_SHARE_READ alone: no writer, and no rename, replacement or
  // deletion (those need FILE_SHARE_DELETE), while the loader may still
  // open the image for reading and execution.
  // A program that is replacing or renaming the file holds it for a moment
  // in a way that shuts readers out; the open is tried again for up to
  // about a second.
  const std::wstring w = widen(path);
  HANDLE h = INVALID_HANDLE_VALUE;
  DWORD err = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    h = CreateFileW(w.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) break;
    err = GetLastError();
    if (err != ERROR_SHARING_VIOLATION) break;
    Sleep(10);
  }
  if (h == INVALID_HANDLE_VALUE) return fail(osError("open", path, err));
  HeldFile f;
  f.handle_ = reinterpret_cast<std::intptr_t>(h);
  f.path_ = path;
  return f;
}

Result<> HeldFile::readAll(const std::function<void(std::string_view)>& piece) const {
  if (handle_ == -1) return fail("read: file is not open");
  const HANDLE h = reinterpret_cast<HANDLE>(handle_);
  LARGE_INTEGER zero{};
  if (!SetFilePointerEx(h, zero, nullptr, FILE_BEGIN)) return fail(osError("seek", path_, GetLastError()));
  std::string buf(262144, '\0');
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h, buf.data(), static_cast<DWORD>(buf.size()), &n, nullptr))
      return fail(osError("read", path_, GetLastError()));
    if (n == 0) return {};
    piece(std::string_view(buf.data(), n));
  }
}

void HeldFile::close() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
}

}  // namespace navo
