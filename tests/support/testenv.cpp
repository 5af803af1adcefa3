#include "tests/support/testenv.h"

#include <cstdlib>

namespace navo {

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  if (const char* v = std::getenv(name_.c_str())) old_ = v;
  setTestEnv(name_, value);
  if (name_ == "TZ") resetTimeZone();
}

ScopedEnv::~ScopedEnv() {
  setTestEnv(name_, old_);
  if (name_ == "TZ") resetTimeZone();
}

}  // namespace navo
