// The version of the test program's next release, linked in place of the
// build's own.
#include "base/version.h"

namespace navo {

const char* const kVersion = "1.2.1";

}  // namespace navo
