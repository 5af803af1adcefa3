// Text helpers shared by every module: Go-compatible quoting, spans of time,
// local timestamps and the small trims and case maps the protocols need.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace navo {

using Duration = std::chrono::nanoseconds;
using TimePoint = std::chrono::system_clock::time_point;

// Double-quoted with backslash escapes, as Go's %q writes it: \" \\ \n \t and
// friends, \xNN for other control bytes and invalid UTF-8, \uNNNN for
// unprintable characters; printable UTF-8 passes unchanged.
std::string quote(std::string_view s);

// The same escapes for control characters (line ends included), invalid
// UTF-8 and the other characters %q escapes, with no quote marks and with
// quotes and backslashes left alone: outside text made safe for one log line.
std::string escapeControls(std::string_view s);

// How much of a text from outside (a server's error, a request's type) an
// error or a reply carries.
inline constexpr std::size_t kOutsideTextMax = 200;

// `s` with each `marker` that two hex digits follow replaced by that byte
// ("%40" -> "@" for '%'); a marker without two hex digits stays as written.
std::string decodeHexEscapes(std::string_view s, char marker);

// At most `max` bytes of `s`, cut at a character boundary and ended with
// "…" when something was cut.
std::string clipText(std::string_view s, std::size_t max = kOutsideTextMax);

// A span as Go prints it: "0s", "1.5s", "1m0s", "2m30s", "1h0m0s", "250ms".
std::string formatDuration(Duration d);

// RFC 3339 in local time with the zone offset ("Z" at zero) and up to nine
// fraction digits with trailing zeros dropped.
std::string formatRFC3339(TimePoint t);

// "2006/01/02 15:04:05" in local time: the log line prefix.
std::string formatLogStamp(TimePoint t);

// White space is space, tab, line feed, vertical tab, form feed, carriage return.
bool isSpace(char c);
std::string_view trimSpace(std::string_view s);
std::string toUpperASCII(std::string_view s);
std::string toLowerASCII(std::string_view s);
bool startsWith(std::string_view s, std::string_view prefix);
bool endsWith(std::string_view s, std::string_view suffix);
std::vector<std::string_view> split(std::string_view s, char sep);

// Eight upper-case hex digits, as C's %08X writes a 32-bit code.
std::string hex32(std::uint32_t v);

// Parses a whole decimal integer (an optional sign, then digits only).
bool parseInt64(std::string_view s, std::int64_t& out);

}  // namespace navo
