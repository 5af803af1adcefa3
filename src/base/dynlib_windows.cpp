// Run-time loading on Windows: system libraries only, by LoadLibraryExW from
// the System32 folder, so a planted DLL beside the program is never taken.
#include <string>
#include <utility>

#include "base/dynlib.h"
#include "base/win.h"

#include <delayimp.h>

namespace navo {

namespace {

// The delay-loaded imports load from System32 (or the side-by-side store
// that the manifest names), never from the program's folder.
FARPROC WINAPI loadFromSystem(unsigned note, PDelayLoadInfo info) {
  if (note != dliNotePreLoadLibrary) return nullptr;  // the loader's own way
  return reinterpret_cast<FARPROC>(LoadLibraryExA(info->szDll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
}

}  // namespace

void limitLibrarySearch() {
  // Not SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) for the whole
  // process: under Wine its own printing and HTTP parts then stall (see
  // docs/wine.md). The static imports are KnownDLLs, which always come from
  // System32; the others are delay-loaded through this hook.
  __pfnDliNotifyHook2 = loadFromSystem;
}

Result<DynamicLibrary> DynamicLibrary::open(std::initializer_list<const char*> names) {
  std::string why;
  for (const char* name : names) {
    if (HMODULE h = LoadLibraryExW(widen(name).c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32))
      return DynamicLibrary(reinterpret_cast<void*>(h));
    if (!why.empty()) why += "; ";
    why += std::string(name) + ": " + systemMessage(GetLastError());
  }
  if (why.empty()) return fail("no library name given");
  return fail(std::move(why));
}

void DynamicLibrary::unload(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }

Result<void*> DynamicLibrary::address(const char* name) const {
  if (!handle_) return fail("no library loaded");
  FARPROC p = GetProcAddress(static_cast<HMODULE>(handle_), name);
  if (!p) return failf("%s: %s", name, systemMessage(GetLastError()));
  return reinterpret_cast<void*>(p);
}

}  // namespace navo
