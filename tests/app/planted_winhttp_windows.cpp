// A stand-in winhttp.dll, planted beside the program the way a malicious
// download would be: loading it leaves the marker file that
// NAVO_PLANTED_MARKER names. It has none of WinHTTP's functions.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t path[MAX_PATH];
  const DWORD n = GetEnvironmentVariableW(L"NAVO_PLANTED_MARKER", path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return TRUE;
  HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  return TRUE;
}
