// The publisher's name of this build: the NAVO_PUBLISHER build setting.
#include "base/version.h"

namespace navo {

const char* const kPublisher = NAVO_PUBLISHER_TEXT;

}  // namespace navo
