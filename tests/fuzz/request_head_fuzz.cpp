// Fuzzes the request head check as the server meets it: bytes arriving in
// pieces of any size. The end found never moves as more bytes come, a head
// it takes is within its limits, and what it takes holds no line break, no
// second length and no other framing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/text.h"
#include "net/request_head.h"

namespace {

[[noreturn]] void broken(const char* what, const std::string& input) {
  std::fprintf(stderr, "%s: %s\n", what, navo::quote(input.substr(0, 200)).c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = data[0] % 32 + 1;
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto whole = navo::headEnd(input);
  // Piece by piece, as the reader calls it: undecided until the answer for
  // the whole, then that same answer.
  for (std::size_t n = chunk; n < input.size(); n += chunk) {
    const auto part = navo::headEnd(std::string_view(input).substr(0, n));
    if (!part) {
      if (whole) broken("a prefix fails where the whole does not", input);
      return 0;
    }
    if (*part != 0 && (!whole || *part != *whole)) broken("the end moved as bytes came", input);
  }
  if (!whole || *whole == 0) return 0;
  if (*whole > navo::kMaxHeadBytes) broken("a head past the limit", input);
  auto head = navo::checkRequestHead(std::string_view(input).substr(0, *whole));
  if (!head) return 0;
  if (head->headers.size() + 1 > navo::kMaxHeadLines) broken("too many lines taken", input);
  int lengths = 0;
  for (const auto& [name, value] : head->headers) {
    if (name.empty() || name.find_first_of(" \t\r\n:") != std::string::npos) broken("a bad name taken", input);
    if (value.find_first_of("\r\n") != std::string::npos || value.find('\0') != std::string::npos)
      broken("a line break in a value", input);
    const std::string lower = navo::toLowerASCII(name);
    if (lower == "transfer-encoding") broken("Transfer-Encoding taken", input);
    if (lower == "content-length") {
      ++lengths;
      if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos ||
          std::to_string(head->contentLength) != value.substr(std::min(value.find_first_not_of('0'), value.size() - 1)))
        broken("a length that isn't plain digits, or read wrong", input);
    }
  }
  if (lengths > 1) broken("two lengths taken", input);
  if (lengths == 0 && head->contentLength != 0) broken("a length from nowhere", input);
  return 0;
}
