// The program's version text, fixed when the program is built.
#pragma once

#ifndef NAVO_VERSION_TEXT
#define NAVO_VERSION_TEXT "1.2.0"
#endif

namespace navo {

inline constexpr const char* kVersion = NAVO_VERSION_TEXT;
inline constexpr const char* kDisplayName = "Navo Print";

}  // namespace navo
