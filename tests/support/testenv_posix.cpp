#include <cstdlib>
#include <ctime>

#include "tests/support/testenv.h"

namespace navo {

void setTestEnv(const std::string& name, const std::optional<std::string>& value) {
  if (value) ::setenv(name.c_str(), value->c_str(), 1);
  else ::unsetenv(name.c_str());
}

void resetTimeZone() { ::tzset(); }

bool underWine() { return false; }

}  // namespace navo
