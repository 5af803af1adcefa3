// Web addresses: a parser in the manner of Go's url.Parse (enough for the
// Navo Hub address the user types and for following redirects) and the
// resolution of a reference such as a Location header against a base.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace navo {

struct URL {
  std::string scheme;    // lower-cased; empty for a reference without one
  std::string userinfo;  // as written, without the "@"
  std::string host;      // host with ":port" when one was given; IPv6 in brackets
  std::string path;      // as written (still escaped); may be empty
  std::string query;     // without the "?"
  std::string fragment;  // without the "#"
  bool hasAuthority = false;  // "//" followed the scheme (or began a reference)
  bool hasQuery = false;      // a "?" was present, even with an empty query

  // The host without the port and without IPv6 brackets.
  std::string hostname() const;
  // The port as written; empty when none was given.
  std::string port() const;
  // The port given, or 443 for https and 80 for http (0 for other schemes).
  int effectivePort() const;
  // What goes on the request line: the path ("/" when empty) and "?query".
  std::string requestURI() const;
  // The whole address again; the fragment is kept when `withFragment`.
  std::string toString(bool withFragment = true) const;
  // As toString(false) but with any password replaced by "xxxxx", for texts
  // that may reach a log.
  std::string redacted() const;
};

// Parses an absolute address or a reference. Refuses control characters,
// a scheme-less text whose first segment holds a colon, bad "%" escapes and
// characters that cannot appear in a host name, and a port that is not a
// number from 0 to 65535. Errors read `parse "<text>": <reason>`.
Result<URL> parseURL(std::string_view text);

// The target of `ref` seen from `base` (RFC 3986 section 5.2, dot segments
// removed); the fragment is dropped.
URL resolveReference(const URL& base, const URL& ref);

}  // namespace navo
