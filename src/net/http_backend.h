// Inside the HTTP client seam: the one-exchange transport that each platform
// backend provides, beneath the shared redirect and time-limit handling.
#pragma once

#include <memory>
#include <string>

#include "net/http.h"
#include "net/url.h"

namespace navo {

// One request on the wire, redirects not followed.
struct HttpExchange {
  std::string method;
  URL url;  // http or https, with a host
  HttpHeaders headers;
  const HttpBody* body = nullptr;  // none when null
  Clock::time_point deadline;         // the whole exchange ends by then
  std::size_t maxBody = kDefaultMaxBody;
  // False: send it on a new connection of its own, and never twice (the
  // transport must not resend it by itself either).
  bool repeatable = true;
  // When set, the status and headers go to begin() once they are in and
  // every body byte to write(), none kept; an error from either ends the
  // exchange and roundTrip returns it. begin() comes once per exchange that
  // got a reply, also one without a body.
  HttpBodySink* sink = nullptr;
};

// A transport's mark on a connection that broke before any reply came: most
// often a kept-alive connection the server closed just as it was reused.
// The server may or may not have read the request. The client sends a
// repeatable request once more; transports never resend on their own.
const Error& errConnectionLost();

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // The reply as it came, with the body capped at maxBody. On failure the
  // error is the bare cause (no method or address). Returns promptly once
  // the context is cancelled or the deadline passes; the caller then reports
  // the context's or the time limit's error instead, but a transport that
  // knows its own timer fired returns errDeadlineExceeded().
  virtual Result<HttpResponse> roundTrip(const Context& ctx, const HttpExchange& x) = 0;
};

// Windows only (http_winhttp.cpp): the text of a WinHTTP failure code that
// has no meaning of its own here (a TLS failure, say): ours where we have
// one, else the system's with the code beside it, else the code alone.
std::string winhttpFailureText(unsigned long code);

// The platform's transport (http_curl.cpp or http_winhttp.cpp).
std::shared_ptr<HttpTransport> newPlatformTransport();

// A client over any transport: redirects, time limits and error texts.
std::shared_ptr<HttpClient> newHttpClient(std::shared_ptr<HttpTransport> transport);

}  // namespace navo
