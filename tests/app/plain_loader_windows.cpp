// A program with the system's usual search order, for comparison: it loads
// "winhttp.dll" by name, as an import would be loaded at start.
#include <windows.h>

int main() { return LoadLibraryW(L"winhttp.dll") ? 0 : 1; }
