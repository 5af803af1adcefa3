// JSON helpers over nlohmann/json that never throw: parsing, compact and
// indented writing, and typed reads of one member where a missing member or
// null reads as empty and a member of the wrong type is an error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace navo {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

Result<json> parseJSON(std::string_view text);

// Compact when indent < 0. Invalid UTF-8 in texts is written as U+FFFD.
std::string dumpJSON(const ordered_json& v, int indent = -1);
// One text as a JSON string (quote marks included), as dumpJSON writes it;
// for lines put together by hand.
std::string quoteJSON(std::string_view s);

// Reads obj[key] into out; absent or null leaves out as it is.
Result<> readMember(const json& obj, const char* key, std::string& out);
Result<> readMember(const json& obj, const char* key, std::int64_t& out);
Result<> readMember(const json& obj, const char* key, bool& out);

// "absent or null"
bool isEmptyMember(const json& obj, const char* key);

}  // namespace navo
