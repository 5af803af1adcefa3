// No version resource in POSIX program files.
#include "base/program_version.h"

namespace navo {

Result<std::string> programFileVersion(const std::string&) {
  return fail("program files carry no version on this system");
}

}  // namespace navo
