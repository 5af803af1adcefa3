// The build's own update settings.
#pragma once

#include <string>

#include "update/signerpin.h"
#include "update/update.h"

namespace navo {

// buildPin() is declared in signerpin.h.
// The update manifest's URL.
std::string buildManifestURL();
// The clock of the update task's waits: the real one.
updateClock buildUpdateClock();

}  // namespace navo
