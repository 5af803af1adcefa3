// Environment changes for tests, undone when the guard goes out of scope.
#pragma once

#include <optional>
#include <string>

namespace navo {

void setTestEnv(const std::string& name, const std::optional<std::string>& value);
// Re-reads TZ after a change, so local time follows it.
void resetTimeZone();

// True when the Windows build runs under Wine; a test of something Wine
// does differently from Windows says so by name and steps aside.
bool underWine();

class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace navo
