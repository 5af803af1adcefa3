// Stand-ins until the local page's server is merged.
#pragma once
namespace navo {
inline constexpr const char* kQuitMarker = "1";
bool portInUse(int port);
}  // namespace navo
