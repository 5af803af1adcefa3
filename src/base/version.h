// The program's version text, fixed when the program is built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace navo {

// Defined alone in version.cpp (the NAVO_VERSION build setting), so that a
// test program can link another version in its place.
extern const char* const kVersion;
// Who publishes the program (the NAVO_PUBLISHER build setting); alone in
// publisher.cpp, apart from the version that test programs replace.
extern const char* const kPublisher;
inline constexpr const char* kDisplayName = "Navo Print";

// "1.2.0" and "v1.3" read as lists of numbers; nullopt for anything else.
// (version_numbers.cpp, apart from kVersion.)
std::optional<std::vector<std::int64_t>> parseVersion(std::string_view text);
// The numbers joined by dots, at most `parts` of them.
std::string joinVersion(const std::vector<std::int64_t>& v, std::size_t parts = SIZE_MAX);
// Whether the candidate is the later version; false when either isn't one.
bool versionNewer(std::string_view candidate, std::string_view current);
// The value of the X-NavoPrint header with which a starting copy asks the
// running one to quit; only that request may come without an Origin.
inline constexpr const char* kQuitMarker = "1";

}  // namespace navo
