#include "tests/support/user_registry.h"

namespace navo {

ScopedUserRegistry::ScopedUserRegistry() = default;
ScopedUserRegistry::~ScopedUserRegistry() = default;

}  // namespace navo
