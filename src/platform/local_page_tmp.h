// Stand-ins until the local page's server is merged.
#pragma once
namespace navo {
bool portInUse(int port);
}  // namespace navo
