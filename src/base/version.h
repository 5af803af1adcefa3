// The program's version text, fixed when the program is built.
#pragma once

#ifndef NAVO_VERSION_TEXT
#define NAVO_VERSION_TEXT "1.2.0"
#endif

namespace navo {

inline constexpr const char* kVersion = NAVO_VERSION_TEXT;
inline constexpr const char* kDisplayName = "Navo Print";
// The value of the X-NavoPrint header with which a starting copy asks the
// running one to quit; only that request may come without an Origin.
inline constexpr const char* kQuitMarker = "1";

}  // namespace navo
