// The extension host's reply object and its wire form: compact JSON written
// the way the extension's other peers write it (members sorted by name,
// numbers in their shortest form, so an id of 7 comes back as 7).
#pragma once

#include <map>
#include <string>

#include "base/json.h"

namespace navo {

// Member name to value; the map keeps the members sorted by name. Values
// keep their own member order (a printer is "name" then "is_default").
using Reply = std::map<std::string, ordered_json>;

// {"ok": false, "error": sentence}
Reply failureReply(std::string sentence);

// Compact JSON without a trailing newline. Texts escape quotes, backslashes,
// control characters, <, >, &, U+2028 and U+2029; a byte that isn't UTF-8
// is written as \ufffd. Never throws.
std::string encodeReply(const Reply& reply);

// A double as JSON: the shortest text that reads back as the same value,
// plain decimal from 1e-6 up to 1e21 and exponent form outside that range
// ("7", "0.5", "1e+21", "1e-7"). Not-a-number and infinities have no JSON
// form and are written as null.
std::string formatJSONNumber(double d);

}  // namespace navo
