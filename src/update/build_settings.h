// The build's own update settings.
#pragma once

#include <string>

#include "update/signerpin.h"

namespace navo {

// buildPin() is declared in signerpin.h.
// The update manifest's URL.
std::string buildManifestURL();

}  // namespace navo
