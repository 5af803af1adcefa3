// The build's list of browser extensions allowed to use the host. Alone in
// its file so that a test program can link its own list in its place.
#include "nativehost/nativehost.h"

#ifndef NAVO_EXTENSION_IDS
#error "NAVO_EXTENSION_IDS (the allowed-extension list) must be set by the build"
#endif

namespace navo {

std::vector<std::string> allowedExtensionIDs() { return parseExtensionIDs(NAVO_EXTENSION_IDS); }

}  // namespace navo
