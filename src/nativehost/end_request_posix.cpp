// No end request on POSIX: a host running from a removed folder keeps
// working until the browser closes its pipe, and keeps nothing from going.
#include "nativehost/end_request.h"

namespace navo {

void watchForEndRequest(const std::string&, std::function<void()>) {}

std::unique_ptr<EndRequest> askHostsToEnd(const std::string&) { return nullptr; }

}  // namespace navo
