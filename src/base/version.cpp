// The version text of this build: the NAVO_VERSION build setting.
#include "base/version.h"

namespace navo {

const char* const kVersion = NAVO_VERSION_TEXT;

}  // namespace navo
