// Exception-free wrappers around nlohmann/json.
#include "base/json.h"

#include <cmath>

#include "base/text.h"

namespace navo {
namespace {

Error typeError(const char* key, const char* want, const json& got) {
  return Error(format("json: cannot read %s %q as %s", got.type_name(), key, want));
}

}  // namespace

Result<json> parseJSON(std::string_view text) {
  // The reader takes a NUL byte for the end of the text; JSON never holds
  // one outside an escape, so a text with one is not one whole value.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos)
    return failf("syntax error at byte %d: a NUL byte is not JSON", nul + 1);
  try {
    return json::parse(text.begin(), text.end());
  } catch (const json::exception& e) {
    // Drop the library's "[json.exception.parse_error.101] " tag.
    std::string_view what = e.what();
    if (what.starts_with('[')) {
      if (auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
    }
    // Its message quotes the token it stopped in, which may be megabytes.
    return fail(clipText(what));
  }
}

std::string dumpJSON(const ordered_json& v, int indent) {
  try {
    return v.dump(indent, ' ', false, ordered_json::error_handler_t::replace);
  } catch (const std::exception&) {
    return "null";
  }
}

bool isEmptyMember(const json& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() || it->is_null();
}

Result<> readMember(const json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_string()) return fail(typeError(key, "text", *it));
  out = it->get_ref<const std::string&>();
  return {};
}

Result<> readMember(const json& obj, const char* key, std::int64_t& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (it->is_number_integer()) {
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > INT64_MAX)
      return fail(typeError(key, "a 64-bit integer", *it));
    out = it->get<std::int64_t>();
    return {};
  }
  if (it->is_number_float()) {
    const double d = it->get<double>();
    if (std::trunc(d) == d && d >= -9.2e18 && d <= 9.2e18) {
      out = static_cast<std::int64_t>(d);
      return {};
    }
  }
  return fail(typeError(key, "an integer", *it));
}

Result<> readMember(const json& obj, const char* key, bool& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_boolean()) return fail(typeError(key, "true or false", *it));
  out = it->get<bool>();
  return {};
}

}  // namespace navo
