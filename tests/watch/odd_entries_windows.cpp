// Links on Windows; no FIFOs.
#include "base/win.h"
#include "tests/watch/odd_entries.h"

namespace navo {

Result<> makeLink(const std::string& target, const std::string& link) {
  const std::wstring w = widen(link);
  if (!CreateSymbolicLinkW(w.c_str(), widen(target).c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
    return failf("CreateSymbolicLinkW %s: %s", link, systemMessage(GetLastError()));
  // A call that said yes and made nothing (Wine) is no link.
  const DWORD attrs = GetFileAttributesW(w.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_REPARSE_POINT))
    return failf("CreateSymbolicLinkW %s made no link", link);
  return {};
}

Result<> makeFifo(const std::string&) { return fail("Windows has no FIFOs in folders"); }

}  // namespace navo
