// The watched folder on Windows: listing by attributes, scans held open
// with sharing that keeps writers and deleters out and renamed through
// their own handle, long paths in their \\?\ form, and the write probe.
#include <algorithm>
#include <cstddef>
#include <map>
#include <mutex>

#include "base/files.h"
#include "base/win.h"
#include "watch/scanfile.h"

#include <winioctl.h>
#include <winternl.h>

namespace navo {

namespace {

// The \\?\ form of a path (absolute, backslashes, no "." or ".."), which
// the file functions take beyond MAX_PATH.
std::wstring longPath(const std::string& path) {
  std::wstring w = widen(path);
  if (w.rfind(L"\\\\?\\", 0) == 0) return w;
  DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return w;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
  if (n == 0 || n >= full.size()) return w;
  full.resize(n);
  if (full.rfind(L"\\\\.\\", 0) == 0) return full;  // a device: no other form
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

Error winError(const std::string& op, const std::string& path, DWORD err) {
  return Error(op + " " + path + ": " + systemMessage(err));
}

TimePoint timeOf(std::uint64_t ticks) {
  // FILETIME counts 100 ns from 1601; the system clock from 1970.
  constexpr std::uint64_t kEpoch = 116444736000000000ULL;
  const auto since = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>(
      static_cast<std::int64_t>(ticks) - static_cast<std::int64_t>(kEpoch));
  return TimePoint(std::chrono::duration_cast<TimePoint::duration>(since));
}

TimePoint timeOf(const FILETIME& ft) {
  return timeOf((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

constexpr DWORD kNotAScan = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
// FILE_FS_DEVICE_INFORMATION's characteristics (the driver kit's names).
constexpr ULONG kRemovableMedia = 0x1, kRemoteDevice = 0x10;

EntryKind kindOf(DWORD attrs) {
  if (attrs & kNotAScan) return EntryKind::other;
  if (attrs & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::folder;
  return EntryKind::file;
}

struct FindCloser {
  void operator()(HANDLE h) const { FindClose(h); }
};

// Size and times from the handle. Which file it is (volume serial, file
// index) is left out: a held scan can't be swapped under its handle, and
// asking for the volume's serial goes through the mount manager, which under
// Wine can keep a caller waiting for seconds.
Result<FileStamp> stampOf(HANDLE h, const std::string& path) {
  FILE_BASIC_INFO basic{};
  FILE_STANDARD_INFO standard{};
  if (!GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) ||
      !GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard))
    return fail(winError("stat", path, GetLastError()));
  FileStamp s;
  s.size = standard.EndOfFile.QuadPart;
  s.modified = timeOf(static_cast<std::uint64_t>(basic.LastWriteTime.QuadPart));
  s.changed = timeOf(static_cast<std::uint64_t>(basic.ChangeTime.QuadPart));
  return s;
}

}  // namespace

Result<std::vector<FolderEntry>> listFolder(const std::string& dir,
                                            const std::function<bool(std::string_view)>& wanted) {
  WIN32_FIND_DATAW fd{};
  std::unique_ptr<void, FindCloser> find(FindFirstFileExW((longPath(dir) + L"\\*").c_str(), FindExInfoBasic, &fd,
                                                          FindExSearchNameMatch, nullptr,
                                                          FIND_FIRST_EX_LARGE_FETCH));
  std::vector<FolderEntry> out;
  if (find.get() == INVALID_HANDLE_VALUE) {
    find.release();
    const DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND) return out;  // a drive's root with nothing in it
    return fail(winError("open", dir, err));
  }
  do {
    const std::string name = narrow(fd.cFileName);
    if (name == "." || name == ".." || !wanted(name)) continue;
    FolderEntry e;
    e.name = name;
    e.kind = kindOf(fd.dwFileAttributes);
    e.statOK = true;
    e.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow);
    e.modified = timeOf(fd.ftLastWriteTime);
    out.push_back(std::move(e));
  } while (FindNextFileW(find.get(), &fd));
  if (const DWORD err = GetLastError(); err != ERROR_NO_MORE_FILES) return fail(winError("read", dir, err));
  std::sort(out.begin(), out.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return out;
}

std::optional<TimePoint> folderModified(const std::string& dir) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(longPath(dir).c_str(), GetFileExInfoStandard, &data) ||
      !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return std::nullopt;
  return timeOf(data.ftLastWriteTime);
}

namespace {

// The drive ("C:") or share ("\\server\share") a full path lies on.
std::wstring rootOf(const std::wstring& full) {
  std::wstring p = full;
  if (p.rfind(L"\\\\?\\UNC\\", 0) == 0) p = L"\\\\" + p.substr(8);
  else if (p.rfind(L"\\\\?\\", 0) == 0) p = p.substr(4);
  if (p.rfind(L"\\\\", 0) == 0) {
    const auto server = p.find(L'\\', 2);
    const auto share = server == std::wstring::npos ? server : p.find(L'\\', server + 1);
    return p.substr(0, share);
  }
  return p.substr(0, std::min<std::size_t>(p.size(), 2));
}

bool askFaithful(HANDLE h) {
  IO_STATUS_BLOCK io{};
  FILE_FS_DEVICE_INFORMATION device{};
  if (NtQueryVolumeInformationFile(h, &io, &device, sizeof device, FileFsDeviceInformation) != 0 ||
      (device.DeviceType != FILE_DEVICE_DISK && device.DeviceType != FILE_DEVICE_DISK_FILE_SYSTEM) ||
      (device.Characteristics & (kRemoteDevice | kRemovableMedia)))
    return false;
  wchar_t fsName[MAX_PATH + 1]{};
  if (!GetVolumeInformationByHandleW(h, nullptr, 0, nullptr, nullptr, nullptr, fsName, MAX_PATH)) return false;
  const std::wstring fs = fsName;
  return fs == L"NTFS" || fs == L"ReFS";
}

}  // namespace

bool folderTimeFaithful(const std::string& dir) {
  // NTFS and ReFS on a local, fixed disk stamp a folder at every new,
  // renamed or removed entry; shares (whatever their server's file system)
  // and removable media are not trusted. The answer is kept per drive or
  // share: the file system's name comes from the mount manager, which under
  // Wine can keep a caller waiting for seconds.
  const std::wstring full = longPath(dir);
  static std::mutex mu;
  static std::map<std::wstring, bool> known;
  const std::wstring root = rootOf(full);
  {
    std::lock_guard lock(mu);
    if (auto it = known.find(root); it != known.end()) return it->second;
  }
  UniqueHandle h(CreateFileW(full.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.valid()) return false;
  const bool faithful = askFaithful(h.get());
  std::lock_guard lock(mu);
  known[root] = faithful;
  return faithful;
}

Result<ScanFile> ScanFile::open(const std::string& path) {
  // Sharing reading only: while the scan is held nobody may open it to
  // write, rename or delete it. DELETE access lets it be renamed through
  // this handle. A link or junction is opened as itself, not followed.
  HANDLE h = CreateFileW(longPath(path).c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    if (err == ERROR_SHARING_VIOLATION) return fail(Error::wrap(path, errInUse()));
    return fail(winError("open", path, err));
  }
  ScanFile f;
  f.handle_ = reinterpret_cast<std::intptr_t>(h);
  f.path_ = path;
  if (GetFileType(h) != FILE_TYPE_DISK) return fail(Error::wrap(path, errNotRegular()));
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic))
    return fail(winError("stat", path, GetLastError()));
  if (basic.FileAttributes & (kNotAScan | FILE_ATTRIBUTE_DIRECTORY)) return fail(Error::wrap(path, errNotRegular()));
  f.stamp_ = TRY(stampOf(h, path));
  return f;
}

void ScanFile::close() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
}

Result<std::string> ScanFile::readAt(std::int64_t offset, std::size_t n) const {
  std::string out(n, '\0');
  std::size_t have = 0;
  while (have < n) {
    OVERLAPPED at{};
    const auto pos = static_cast<std::uint64_t>(offset) + have;
    at.Offset = static_cast<DWORD>(pos);
    at.OffsetHigh = static_cast<DWORD>(pos >> 32);
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n - have, 1 << 30));
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(handle_), out.data() + have, want, &got, &at)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return fail(winError("read", path_, GetLastError()));
    }
    if (got == 0) break;
    have += got;
  }
  out.resize(have);
  return out;
}

Result<std::string> ScanFile::read(std::size_t max) const {
  // Nobody can write the file while it is held, so its size at the open is
  // what there is; one byte past it shows the end.
  const std::size_t want =
      std::min<std::size_t>(static_cast<std::size_t>(std::max<std::int64_t>(stamp_.size, 0)), max) + 1;
  return readAt(0, want);
}

Result<bool> ScanFile::unchanged() const {
  // The sharing keeps the name on this file; what is left to ask is
  // whether a writer from before the open got anything in.
  const FileStamp now = TRY(stampOf(reinterpret_cast<HANDLE>(handle_), path_));
  return now == stamp_;
}

Result<> ScanFile::moveTo(const std::string& target) {
  const std::wstring to = longPath(target);
  const std::size_t bytes = offsetof(FILE_RENAME_INFO, FileName) + (to.size() + 1) * sizeof(wchar_t);
  std::vector<std::byte> buf(bytes);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buf.data());
  info->ReplaceIfExists = FALSE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
  std::copy(to.begin(), to.end(), info->FileName);
  if (!SetFileInformationByHandle(reinterpret_cast<HANDLE>(handle_), FileRenameInfo, info,
                                  static_cast<DWORD>(bytes))) {
    const DWORD err = GetLastError();
    if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS) return fail(Error::wrap(target, errNameTaken()));
    return fail(winError("rename", path_, err));
  }
  path_ = target;
  if (auto s = stampOf(reinterpret_cast<HANDLE>(handle_), path_)) stamp_ = *s;
  return {};
}

// NTFS, ReFS, exFAT and FAT's long names all stop at 255 UTF-16 units.
std::size_t maxNameLength(const std::string&) { return 255; }

std::size_t nameLength(std::string_view name) { return widen(name).size(); }

Result<> writeFileReplacing(const std::string& path, std::string_view bytes) {
  const std::wstring tmp = longPath(path + ".tmp");
  {
    UniqueHandle h(CreateFileW(tmp.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h.valid()) return fail(winError("create", path + ".tmp", GetLastError()));
    DWORD err = 0;
    for (std::string_view rest = bytes; !rest.empty() && err == 0;) {
      DWORD n = 0;
      if (!WriteFile(h.get(), rest.data(), static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1 << 30)), &n,
                     nullptr))
        err = GetLastError();
      rest.remove_prefix(n);
    }
    // Data first, then the name: the note is never seen half-written.
    if (err == 0 && !FlushFileBuffers(h.get())) err = GetLastError();
    if (err != 0) {
      h.reset();
      DeleteFileW(tmp.c_str());
      return fail(winError("write", path, err));
    }
  }
  if (!MoveFileExW(tmp.c_str(), longPath(path).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD err = GetLastError();
    DeleteFileW(tmp.c_str());
    return fail(winError("rename", path + ".tmp", err));
  }
  return {};
}

WriteState writeState(const std::string& path) {
  // Asking for write access while sharing reading and writing: a program
  // that holds the file open for writing (sharing reading at most) makes
  // this a sharing violation. A read-only file or a denied access says
  // nothing about writers.
  UniqueHandle h(CreateFileW(longPath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (h.valid()) return WriteState::closed;
  return GetLastError() == ERROR_SHARING_VIOLATION ? WriteState::held : WriteState::unknown;
}

}  // namespace navo
