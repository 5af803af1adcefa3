// The racer of the swap test: it puts its own program in place of the
// update download the moment anyone may. It copies EVIL beside DIR, makes
// READY, then tries without pause to move the copy over every
// "navo-print-*.exe" in DIR, replacing it, and ends at its first success
// (printing the name it replaced). The test ends it otherwise.
//   navo_swap_racer DIR EVIL READY
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) return 2;
  const std::wstring dir = argv[1];
  const std::wstring tmp = dir + L".racer.tmp";  // beside the folder, on its volume
  if (!CopyFileW(argv[2], tmp.c_str(), FALSE)) return 3;
  HANDLE ready = CreateFileW(argv[3], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (ready == INVALID_HANDLE_VALUE) return 4;
  CloseHandle(ready);
  for (;;) {
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((dir + L"\\navo-print-*.exe").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) continue;
    do {
      const std::wstring target = dir + L"\\" + found.cFileName;
      if (MoveFileExW(tmp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        std::printf("replaced %ls\n", found.cFileName);
        FindClose(find);
        return 0;
      }
    } while (FindNextFileW(find, &found));
    FindClose(find);
  }
}
