// Exception-free wrappers around nlohmann/json.
#include "base/json.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <vector>

#include "base/text.h"
#include "base/utf8.h"

namespace navo {
namespace {

Error typeError(const char* key, const char* want, const json& got) {
  return Error(format("json: cannot read %s %q as %s", got.type_name(), key, want));
}

// A long string of the text whose bytes stand for themselves (no escape,
// no control character, valid UTF-8): copied out once, and hidden from the
// library's reader, which would otherwise hold it twice more while reading
// it (its token and the raw text it keeps for error messages).
struct CarvedString {
  std::size_t index;  // among the text's strings, keys included
  std::size_t begin, end;  // of its bytes between the quotes
  std::string text;
};

constexpr std::size_t kCarvedAtLeast = 64 << 10;

// Whether the bytes read as themselves inside a JSON string.
bool plainString(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
      ++i;
      continue;
    }
    if (b < 0x80) return false;
    const Utf8Step step = decodeUtf8(s, i);
    if (!step.valid) return false;
    i += step.length;
  }
  return true;
}

// The long plain strings of a text. The walk is exact for valid JSON; any
// other text fails to read either way and is then read again whole.
std::vector<CarvedString> carveLongStrings(std::string_view text) {
  std::vector<CarvedString> out;
  std::size_t index = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '"') continue;
    const std::size_t begin = i + 1;
    std::size_t j = begin;
    while (j < text.size() && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
    if (j >= text.size()) break;
    if (j - begin >= kCarvedAtLeast && plainString(text.substr(begin, j - begin)))
      out.push_back({index, begin, j, std::string(text.substr(begin, j - begin))});
    ++index;
    i = j;
  }
  return out;
}

// The text as the library's reader sees it: each carved string empty.
class CarvedText {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CarvedText(std::string_view text, const std::vector<CarvedString>* carved, std::size_t at)
      : text_(text), carved_(carved), at_(at) {
    skip();
  }
  reference operator*() const { return text_[at_]; }
  CarvedText& operator++() {
    ++at_;
    skip();
    return *this;
  }
  CarvedText operator++(int) {
    CarvedText before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CarvedText& o) const { return at_ == o.at_; }
  bool operator!=(const CarvedText& o) const { return at_ != o.at_; }

 private:
  void skip() {
    while (next_ < carved_->size() && at_ >= (*carved_)[next_].begin) {
      if (at_ < (*carved_)[next_].end) at_ = (*carved_)[next_].end;
      ++next_;
    }
  }
  std::string_view text_;
  const std::vector<CarvedString>* carved_;
  std::size_t at_;
  std::size_t next_ = 0;
};

// Builds the value as the library's own reader does, except that each
// string is moved out of the reader's buffer rather than copied: a reply
// that carries megabytes of label text then holds it once in the reply and
// once in the value, never a third time.
class MovingBuilder {
 public:
  using string_t = json::string_t;
  MovingBuilder(json& root, std::vector<CarvedString>& carved) : root_(root), carved_(carved) {}

  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(json::number_integer_t v) { return put(v); }
  bool number_unsigned(json::number_unsigned_t v) { return put(v); }
  bool number_float(json::number_float_t v, const string_t&) { return put(v); }
  bool string(string_t& v) { return put(std::move(take(v))); }
  bool binary(json::binary_t& v) { return put(std::move(v)); }
  bool start_object(std::size_t) { return open(json::value_t::object); }
  bool key(string_t& k) {
    // A repeated name keeps the last value, as the library's reader does.
    slot_ = &(*open_.back())[std::move(take(k))];
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(json::value_t::array); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error_ = e.what();
    return false;
  }

  const std::optional<std::string>& error() const { return error_; }

 private:
  template <class V>
  json* place(V&& v) {
    if (open_.empty()) {
      root_ = json(std::forward<V>(v));
      return &root_;
    }
    json& in = *open_.back();
    if (in.is_array()) {
      in.emplace_back(std::forward<V>(v));
      return &in.back();
    }
    *slot_ = json(std::forward<V>(v));
    return slot_;
  }
  template <class V>
  bool put(V&& v) {
    place(std::forward<V>(v));
    return true;
  }
  bool open(json::value_t t) {
    open_.push_back(place(t));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  // The string the reader just read, or the carved one that stands in its
  // place; strings are counted in the order of the text.
  string_t& take(string_t& read) {
    const std::size_t n = strings_++;
    if (next_ < carved_.size() && carved_[next_].index == n) return carved_[next_++].text;
    return read;
  }

  json& root_;
  std::vector<CarvedString>& carved_;
  std::size_t strings_ = 0, next_ = 0;
  std::vector<json*> open_;  // the object or array each level fills; stable while open
  json* slot_ = nullptr;     // the member that the next value of an object fills
  std::optional<std::string> error_;
};

}  // namespace

Result<json> parseJSON(std::string_view text) {
  // The reader takes a NUL byte for the end of the text; JSON never holds
  // one outside an escape, so a text with one is not one whole value.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos)
    return failf("syntax error at byte %d: a NUL byte is not JSON", nul + 1);
  std::vector<CarvedString> carved = carveLongStrings(text);
  std::string caught;
  for (bool whole : {false, true}) {
    // A text that fails to read is read again without carving, so that the
    // error names the place and the token of the text itself.
    if (whole && carved.empty()) break;
    if (whole) carved.clear();
    json root;
    MovingBuilder builder(root, carved);
    try {
      if (json::sax_parse(CarvedText(text, &carved, 0), CarvedText(text, &carved, text.size()), &builder))
        return root;
      caught = builder.error().value_or("syntax error");
    } catch (const json::exception& e) {
      caught = e.what();
    }
  }
  // Drop the library's "[json.exception.parse_error.101] " tag.
  std::string_view what = caught;
  if (what.starts_with('[')) {
    if (auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  // Its message quotes the token it stopped in, which may be megabytes.
  return fail(clipText(what));
}

std::string dumpJSON(const ordered_json& v, int indent) {
  try {
    return v.dump(indent, ' ', false, ordered_json::error_handler_t::replace);
  } catch (const std::exception&) {
    return "null";
  }
}

std::string quoteJSON(std::string_view s) {
  // Printable ASCII without a quote mark or a backslash, the common case,
  // is written as it stands.
  const bool plain = std::all_of(s.begin(), s.end(), [](char c) {
    return c >= 0x20 && c < 0x7f && c != '"' && c != '\\';
  });
  if (!plain) return dumpJSON(ordered_json(std::string(s)));
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  out.append(s);
  out += '"';
  return out;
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
