// Native-messaging frames: a 4-byte little-endian length, then that many
// bytes of UTF-8 JSON, in both directions.
#pragma once

#include <cstddef>
#include <string>

#include "base/result.h"
#include "nativehost/reply.h"
#include "nativehost/stream.h"

namespace navo {

// The largest request body we read; a reply has no limit of its own.
inline constexpr std::size_t kMaxRequestBytes = 1048576;

// The peer closed the stream: before a frame, inside its length prefix, or
// inside its body. The normal end of a session, not a failure.
extern const Error errEndOfInput;

// One request body. Fails with errEndOfInput at the end of the stream,
// with "request of %d bytes is over the %d-byte limit" for an oversized
// announcement (its body is left unread), or with the stream's error when
// reading the length prefix fails.
Result<std::string> readFrame(InputStream& in);

// Writes the reply as compact JSON behind its length prefix. A failed
// prefix write stops before the body.
Result<> writeFrame(OutputStream& out, const Reply& reply);

}  // namespace navo
