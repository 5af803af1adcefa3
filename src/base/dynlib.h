// Shared libraries opened at run time, so that a program pays for a large
// library (and everything it pulls in) only once something needs it.
#pragma once

#include <initializer_list>

#include "base/result.h"

namespace navo {

// Limits where the program's libraries load from, before the first one
// loads: on Windows the delay-loaded imports to System32 (never the
// program's own folder, such as Downloads, where another DLL of the same
// name may lie); nothing on POSIX, whose loader does not look in the
// program's folder.
void limitLibrarySearch();

class DynamicLibrary {
 public:
  // The first of the names that loads, each looked up as the system's
  // loader does. When none loads, the error gives each name's reason.
  static Result<DynamicLibrary> open(std::initializer_list<const char*> names);

  DynamicLibrary(DynamicLibrary&& other) noexcept;
  DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;
  ~DynamicLibrary();

  // The named function, typed as F (e.g. symbol<decltype(::puts)>("puts")).
  template <class F>
  Result<F*> symbol(const char* name) const {
    auto p = address(name);
    if (!p) return fail(std::move(p).error());
    return reinterpret_cast<F*>(*p);
  }

  // Sets fn to the named function; fn is left as it was on failure.
  template <class F>
  Result<> bind(F*& fn, const char* name) const {
    auto s = symbol<F>(name);
    if (!s) return fail(std::move(s).error());
    fn = *s;
    return {};
  }

 private:
  explicit DynamicLibrary(void* handle) : handle_(handle) {}
  Result<void*> address(const char* name) const;
  static void unload(void* handle);  // per system

  void* handle_ = nullptr;
};

}  // namespace navo
