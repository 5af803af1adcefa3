// The racer of the swap test: it puts its own program in place of the
// update download the moment anyone may. It copies EVIL beside DIR, makes
// READY, then tries without pause to move the copy over the
// "navo-print-*.exe" in DIR, replacing it, and ends at its first success
// (printing the name it replaced). The test ends it otherwise. After each
// try on a file that is there it sets the auto-reset event EVENT, so that
// the test can tell that a try was made after a given moment.
//   navo_swap_racer DIR EVIL READY EVENT
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 5) return 2;
  HANDLE tried = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[4]);
  if (!tried) return 5;
  const std::wstring dir = argv[1];
  const std::wstring tmp = dir + L".racer.tmp";  // beside the folder, on its volume
  if (!CopyFileW(argv[2], tmp.c_str(), FALSE)) return 3;
  HANDLE ready = CreateFileW(argv[3], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (ready == INVALID_HANDLE_VALUE) return 4;
  CloseHandle(ready);
  // Once a name is found it is tried without pause; the folder is read
  // again only when the name is gone.
  for (;;) {
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((dir + L"\\navo-print-*.exe").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) continue;
    FindClose(find);
    const std::wstring target = dir + L"\\" + found.cFileName;
    for (;;) {
      const bool replaced = MoveFileExW(tmp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
      const DWORD err = GetLastError();
      SetEvent(tried);
      if (replaced) {
        std::printf("replaced %ls\n", found.cFileName);
        return 0;
      }
      if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) break;
    }
  }
}
