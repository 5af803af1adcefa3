// Through a process snapshot and each process's image name.
#include "base/win.h"

#include <tlhelp32.h>

#include "tests/support/end_program.h"

namespace navo {

int endProgramsAt(const std::string& exePath) {
  const std::wstring want = widen(exePath);
  UniqueHandle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snap.valid()) return 0;
  int ended = 0;
  PROCESSENTRY32W pe{};
  pe.dwSize = sizeof pe;
  for (BOOL more = Process32FirstW(snap.get(), &pe); more; more = Process32NextW(snap.get(), &pe)) {
    UniqueHandle p(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE,
                               pe.th32ProcessID));
    if (!p.valid()) continue;
    wchar_t name[MAX_PATH * 4];
    DWORD size = ARRAYSIZE(name);
    if (!QueryFullProcessImageNameW(p.get(), 0, name, &size)) continue;
    if (CompareStringOrdinal(name, static_cast<int>(size), want.c_str(), static_cast<int>(want.size()), TRUE) !=
        CSTR_EQUAL)
      continue;
    if (TerminateProcess(p.get(), 137)) {
      WaitForSingleObject(p.get(), 10000);
      ++ended;
    }
  }
  return ended;
}

}  // namespace navo
