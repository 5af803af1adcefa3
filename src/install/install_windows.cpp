// The install moves on Windows: final paths, the per-user Run value, the
// command interpreter for the delayed removal, and the processes that keep
// the folder.
#include "base/win.h"

#include <tlhelp32.h>

#include "base/files.h"
#include "base/format.h"
#include "base/process.h"
#include "base/registry_windows.h"
#include "install/install.h"
#include "install/install_os.h"
#include "settings/logging.h"

namespace navo {
namespace {

const wchar_t* const kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t* const kRunValue = L"NavoPrint";
// The delayed removal reads the folder from its environment: a path given
// on the command line would have its %NAME% parts expanded by cmd.
const wchar_t* const kRemoveVar = L"NAVO_PRINT_REMOVE";

Error osError(const std::string& op, const std::string& path, DWORD err) {
  return Error(op + " " + path + ": " + systemMessage(err));
}

std::wstring fullPath(const std::wstring& path) {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(buf.size()), buf.data(), nullptr);
    if (n == 0) return path;
    if (n < buf.size()) return buf.substr(0, n);
    buf.resize(n);
  }
}

// Our environment with the removal's variable added.
std::wstring environmentWith(const std::wstring& name, const std::wstring& value) {
  std::wstring block;
  const std::wstring prefix = name + L"=";
  if (wchar_t* env = GetEnvironmentStringsW()) {
    for (const wchar_t* p = env; *p; p += wcslen(p) + 1) {
      const std::wstring entry(p);
      const bool same = entry.size() >= prefix.size() &&
                        CompareStringOrdinal(entry.c_str(), static_cast<int>(prefix.size()), prefix.c_str(),
                                             static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
      if (!same) block += entry + L'\0';
    }
    FreeEnvironmentStringsW(env);
  }
  block += prefix + value + L'\0';
  return block + L'\0';
}

}  // namespace

const char* installFolderHint() { return "%LOCALAPPDATA%\\NavoPrint"; }

std::string resolvedPath(const std::string& path) {
  const std::wstring w = widen(path);
  UniqueHandle h(CreateFileW(w.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.valid()) return narrow(fullPath(w));
  std::wstring buf(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(h.get(), buf.data(), static_cast<DWORD>(buf.size()), VOLUME_NAME_DOS);
  if (n >= buf.size()) {
    buf.resize(n);
    n = GetFinalPathNameByHandleW(h.get(), buf.data(), static_cast<DWORD>(buf.size()), VOLUME_NAME_DOS);
  }
  if (n == 0 || n >= buf.size()) return narrow(fullPath(w));
  buf.resize(n);
  if (buf.rfind(L"\\\\?\\UNC\\", 0) == 0) return narrow(L"\\\\" + buf.substr(8));
  if (buf.rfind(L"\\\\?\\", 0) == 0) return narrow(buf.substr(4));
  return narrow(buf);
}

bool samePath(const std::string& a, const std::string& b) {
  const std::wstring wa = widen(a), wb = widen(b);
  return CompareStringOrdinal(wa.c_str(), static_cast<int>(wa.size()), wb.c_str(), static_cast<int>(wb.size()),
                              TRUE) == CSTR_EQUAL;
}

bool isRealFolder(const std::string& path) {
  const DWORD attrs = GetFileAttributesW(widen(path).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attrs & FILE_ATTRIBUTE_REPARSE_POINT);
}

Result<> writeCopy(const std::string& source, const std::string& tmp) {
  // A running program file can be read, never written.
  UniqueHandle in(CreateFileW(widen(source).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!in.valid()) return fail(osError("open", source, GetLastError()));
  UniqueHandle out(CreateFileW(widen(tmp).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out.valid()) return fail(osError("open", tmp, GetLastError()));
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(in.get(), buf, sizeof buf, &n, nullptr)) return fail(osError("read", source, GetLastError()));
    if (n == 0) break;
    DWORD written = 0;
    if (!WriteFile(out.get(), buf, n, &written, nullptr) || written != n)
      return fail(osError("write", tmp, GetLastError()));
  }
  if (!FlushFileBuffers(out.get())) return fail(osError("flush", tmp, GetLastError()));
  if (!CloseHandle(out.release())) return fail(osError("close", tmp, GetLastError()));
  return {};
}

namespace {

class MutexLock : public InstallLock {
 public:
  explicit MutexLock(HANDLE h) : mutex_(h) {}
  ~MutexLock() override { ReleaseMutex(mutex_.get()); }

 private:
  UniqueHandle mutex_;
};

}  // namespace

Result<std::unique_ptr<InstallLock>> lockInstall(const std::string& target, std::chrono::milliseconds limit) {
  // One name per installed file.
  const std::wstring name = pathObjectName(L"Local\\NavoPrint-install-", resolvedPath(target));
  HANDLE h = CreateMutexW(nullptr, FALSE, name.c_str());
  if (!h) return failf("making the install lock: %s", systemMessage(GetLastError()));
  DWORD waited = WaitForSingleObject(h, 0);
  const bool held = waited == WAIT_TIMEOUT;
  if (held) waited = WaitForSingleObject(h, static_cast<DWORD>(limit.count()));
  // Abandoned: a start that held it ended without letting go; it is ours now.
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
    auto lock = std::make_unique<MutexLock>(h);
    lock->waited = held;
    return lock;
  }
  const DWORD err = GetLastError();
  CloseHandle(h);
  if (waited == WAIT_TIMEOUT) return fail("another start of Navo Print is still installing");
  return failf("waiting for the install lock: %s", systemMessage(err));
}

Result<> setRunAtLogin(const std::string& exePath) {
  RegKey key;
  LSTATUS st = createUserKey(kRunKey, KEY_SET_VALUE, key);
  if (st == ERROR_SUCCESS) st = setStringValue(key.get(), kRunValue, L"\"" + widen(exePath) + L"\" --background");
  if (st != ERROR_SUCCESS) return fail(systemMessage(st));
  return {};
}

void removeRunAtLogin() {
  RegKey key;
  if (openUserKey(kRunKey, KEY_SET_VALUE, key) != ERROR_SUCCESS) return;
  const LSTATUS st = RegDeleteValueW(key.get(), kRunValue);
  if (st != ERROR_SUCCESS && st != ERROR_FILE_NOT_FOUND) logf("removing start-at-login: %v", systemMessage(st));
}

Result<> startDelayedRemoval(const std::string& dir) {
  // Written out whole: cmd reads its /C command raw, not as quoted arguments
  // (/S: only the outermost quotes go; /D: no AutoRun command of the user's
  // runs first). cmd and ping by their System32 paths: the search would look
  // in the current folder first.
  const std::wstring shell = widen(systemProgram("cmd"));
  // A program file that still runs (this one until it has ended, the
  // extension host until the browser lets it go) cannot be removed: the
  // removal tries again every second or so, for a minute at most.
  const std::wstring dirVar = std::wstring(L"\"%") + kRemoveVar + L"%\"";
  std::wstring cmd = L"\"" + shell + L"\" /D /S /C \"for /L %i in (1,1,60) do (\"" +
                     widen(systemProgram("ping")) + L"\" 127.0.0.1 -n 2 > nul & rmdir /s /q " + dirVar +
                     L" 2> nul & if not exist " + dirVar + L" exit)\"";
  std::wstring env = environmentWith(kRemoveVar, widen(dir));
  // Started outside the folder, so that its own working folder never holds it.
  const std::wstring cwd = widen(parentPath(dir));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(shell.c_str(), cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT,
                      env.data(), cwd.empty() ? nullptr : cwd.c_str(), &si, &pi))
    return failf("starting the removal of %s: %s", dir, systemMessage(GetLastError()));
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return {};
}

std::vector<std::string> programsRunningFrom(const std::string& dir) {
  const std::wstring prefix = fullPath(widen(dir)) + L"\\";
  std::vector<std::string> found;
  UniqueHandle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snap.valid()) return found;
  PROCESSENTRY32W pe{};
  pe.dwSize = sizeof pe;
  for (BOOL more = Process32FirstW(snap.get(), &pe); more; more = Process32NextW(snap.get(), &pe)) {
    if (pe.th32ProcessID == GetCurrentProcessId()) continue;
    // Another user's processes do not open: they can't run from this
    // user's folder anyway.
    UniqueHandle p(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pe.th32ProcessID));
    if (!p.valid()) continue;
    std::wstring image(MAX_PATH * 4, L'\0');
    DWORD size = static_cast<DWORD>(image.size());
    if (!QueryFullProcessImageNameW(p.get(), 0, image.data(), &size) || size <= prefix.size()) continue;
    if (CompareStringOrdinal(image.c_str(), static_cast<int>(prefix.size()), prefix.c_str(),
                             static_cast<int>(prefix.size()), TRUE) != CSTR_EQUAL)
      continue;
    image.resize(size);
    found.push_back(format("%s (process %u)", narrow(image.substr(image.rfind(L'\\') + 1)),
                           static_cast<unsigned>(pe.th32ProcessID)));
  }
  return found;
}

}  // namespace navo
