// Links on Windows; no FIFOs.
#include "base/win.h"
#include "tests/watch/odd_entries.h"

namespace navo {

Result<> makeLink(const std::string& target, const std::string& link) {
  const std::wstring w = widen(link);
  // The flag lets an account without the link privilege succeed where Windows is in developer
  // mode. No directory flag is given, so the link is of the file kind.
  if (!CreateSymbolicLinkW(w.c_str(), widen(target).c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
    return failf("CreateSymbolicLinkW %s: %s", link, systemMessage(GetLastError()));
  // A call that said yes and made nothing (Wine) is no link.
  const DWORD attrs = GetFileAttributesW(w.c_str());
  // The attributes are those of the link itself and not of its target, so a link to a missing file
  // passes.
  if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_REPARSE_POINT))
    return failf("CreateSymbolicLinkW %s made no link", link);
  return {};
}

Result<> makeFifo(const std::string&) { return fail("Windows has no FIFOs in folders"); }

Result<> setFolderTime(const std::string& dir, TimePoint t) {
  // Windows gives a handle to a folder only with FILE_FLAG_BACKUP_SEMANTICS.
  UniqueHandle h(CreateFileW(widen(dir).c_str(), FILE_WRITE_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.valid()) return failf("open %s: %s", dir, systemMessage(GetLastError()));
  // FILETIME counts steps of 100 ns from 1601; the constant added is the distance from there to
  // 1970.
  const auto ticks = std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>>(
                         t.time_since_epoch())
                         .count() +
                     116444736000000000LL;
  FILETIME ft{static_cast<DWORD>(ticks), static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32)};
  // The two nulls leave the creation and access times as they are.
  if (!SetFileTime(h.get(), nullptr, nullptr, &ft)) return failf("SetFileTime %s: %s", dir, systemMessage(GetLastError()));
  return {};
}

}  // namespace navo
