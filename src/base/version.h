// The program's version text, fixed when the program is built.
#pragma once

namespace navo {

// Defined alone in version.cpp (the NAVO_VERSION build setting), so that a
// test program can link another version in its place.
extern const char* const kVersion;
// Who publishes the program (the NAVO_PUBLISHER build setting); alone in
// publisher.cpp, apart from the version that test programs replace.
extern const char* const kPublisher;
inline constexpr const char* kDisplayName = "Navo Print";
// The value of the X-NavoPrint header with which a starting copy asks the
// running one to quit; only that request may come without an Origin.
inline constexpr const char* kQuitMarker = "1";

}  // namespace navo
