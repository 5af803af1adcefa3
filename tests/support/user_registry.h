// Registry isolation for tests: on Windows, points this process's
// HKEY_CURRENT_USER at a fresh scratch key for the guard's life (and deletes
// it afterwards), so a test neither sees nor changes the real per-user keys.
// Nothing to isolate on POSIX.
#pragma once

#include <string>

namespace navo {

class ScopedUserRegistry {
 public:
  ScopedUserRegistry();
  ~ScopedUserRegistry();
  ScopedUserRegistry(const ScopedUserRegistry&) = delete;
  ScopedUserRegistry& operator=(const ScopedUserRegistry&) = delete;

 private:
  void* key_ = nullptr;
  std::string path_;
};

}  // namespace navo
