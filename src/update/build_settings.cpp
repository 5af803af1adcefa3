// The values this program was built with: the signer pin and the update
// manifest's address (CMake cache variables PINNED_SIGNER_* and
// NAVO_UPDATE_MANIFEST_URL), and the update task's clock. Alone in this file
// so that a test program can link its own definitions in its place.
#include "update/build_settings.h"

namespace navo {

signerPin buildPin() {
  return {NAVO_PINNED_SIGNER_O, NAVO_PINNED_SIGNER_C, splitList(NAVO_PINNED_SIGNER_EKUS),
          splitList(NAVO_PINNED_SIGNER_PCA), splitList(NAVO_PINNED_SIGNER_ROOT)};
}

std::string buildManifestURL() { return NAVO_UPDATE_MANIFEST_URL; }

updateClock buildUpdateClock() { return realUpdateClock(); }

}  // namespace navo
