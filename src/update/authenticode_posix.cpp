// No Authenticode facility on Linux: no verifier, so no update is ever started.
#include "update/authenticode.h"

namespace navo {

std::shared_ptr<signerVerifier> platformVerifier() { return nullptr; }

}  // namespace navo
