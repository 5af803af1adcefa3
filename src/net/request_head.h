// The strict check of a request's head (its line and headers) that runs
// before the server's parser and routes see it: every line ends in CRLF,
// the block is at most 8 KiB and 100 lines, a header is a token, a colon and
// a value without control characters, and the body is framed by at most one
// Content-Length of plain digits (no Transfer-Encoding, no folded lines).
// Header values are kept exactly as sent, never percent-decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace navo {

inline constexpr std::size_t kMaxHeadBytes = 8 * 1024;
inline constexpr std::size_t kMaxHeadLines = 100;

struct RequestHead {
  std::vector<std::pair<std::string, std::string>> headers;  // in order; values trimmed
  std::uint64_t contentLength = 0;                           // 0 when none was given
};

// Where the head in `bytes` ends (just past its blank line), 0 while more
// bytes may complete it, or an error as soon as the bytes can't begin a
// sound head (a bare LF, a bare CR, past the size limit).
Result<std::size_t> headEnd(std::string_view bytes);

// The head, `head` being exactly the bytes up to and including its blank line.
Result<RequestHead> checkRequestHead(std::string_view head);

}  // namespace navo
