// Run-time loading on POSIX: dlopen and dlsym, with dlerror's texts.
#include <dlfcn.h>

#include <string>
#include <utility>

#include "base/dynlib.h"

namespace navo {
namespace {

std::string lastDlError() {
  const char* e = ::dlerror();
  return e && *e ? e : "unknown loader error";
}

}  // namespace

void limitLibrarySearch() {}

Result<DynamicLibrary> DynamicLibrary::open(std::initializer_list<const char*> names) {
  std::string why;
  for (const char* name : names) {
    // Bound at once, so a library that lacks something fails here rather
    // than at some later call; kept out of the global namespace so that its
    // symbols never stand in for another library's.
    if (void* h = ::dlopen(name, RTLD_NOW | RTLD_LOCAL)) return DynamicLibrary(h);
    if (!why.empty()) why += "; ";
    why += lastDlError();
  }
  if (why.empty()) return fail("no library name given");
  return fail(std::move(why));
}

void DynamicLibrary::unload(void* handle) { ::dlclose(handle); }

Result<void*> DynamicLibrary::address(const char* name) const {
  if (!handle_) return fail("no library loaded");
  ::dlerror();  // a null address is only a failure when dlerror says so
  void* p = ::dlsym(handle_, name);
  if (const char* e = ::dlerror()) return fail(e);
  if (!p) return failf("%s is null", name);
  return p;
}

}  // namespace navo
