// The HTTP client seam: one request in, one reply out, under a Context.
//
// newHttpClient() gives the platform's transport (libcurl on Linux, WinHTTP
// on Windows): TLS against the system's trusted roots, proxies from the
// environment (and the system's settings on Windows), connection reuse, and
// safety for simultaneous requests from many threads. Code that must be
// tested without a network takes an HttpClient and is handed a fake.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/result.h"

namespace navo {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// The most of a reply body read unless a request says otherwise.
inline constexpr std::size_t kDefaultMaxBody = 4 * 1024 * 1024;

// A request body: bytes of its own, or a view into a buffer that it shares
// with the caller (a piece of a file read once), so that sending a piece
// copies nothing. Copies of a body share its bytes, which stay alive while
// any copy does; a transport may keep one past the end of send().
class HttpBody {
 public:
  HttpBody() = default;
  HttpBody(std::string bytes);
  HttpBody(const char* bytes) : HttpBody(std::string(bytes)) {}
  // `part` must lie inside *buffer.
  HttpBody(std::shared_ptr<const std::string> buffer, std::string_view part)
      : buffer_(std::move(buffer)), view_(part) {}

  std::string_view view() const { return view_; }
  operator std::string_view() const { return view_; }
  const char* data() const { return view_.data(); }
  std::size_t size() const { return view_.size(); }
  friend bool operator==(const HttpBody& a, std::string_view b) { return a.view_ == b; }

 private:
  std::shared_ptr<const std::string> buffer_;
  std::string_view view_;
};

struct HttpResponse;

// Takes a reply's body as it arrives, in place of HttpResponse::body, so
// that a large download never sits whole in memory.
class HttpBodySink {
 public:
  virtual ~HttpBodySink() = default;
  // The reply's status and headers, before any of its body. An error ends
  // the exchange there, and send() returns that error as it is.
  virtual Result<> begin(const HttpResponse& head) = 0;
  // The next bytes of the body; an error ends the exchange likewise.
  virtual Result<> write(std::string_view bytes) = 0;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;  // absolute http:// or https:// address
  HttpHeaders headers;
  // Sent as the body (with a Content-Length) when set, even when empty.
  std::optional<HttpBody> body;
  // The whole exchange (connecting, sending, waiting, reading) must end
  // within this and within the context's deadline, whichever comes first.
  std::chrono::milliseconds timeout{45000};
  // At most this many body bytes are read; the rest of the reply is not.
  std::size_t maxBody = kDefaultMaxBody;
  // Whether a second copy of this request is harmless (a GET, or a report
  // that names what it reports). Such a request is sent once more when its
  // connection broke before any reply came, most often a kept-alive
  // connection that the server closed just as it was reused. Any other
  // request is sent exactly once, on a new connection of its own, so that
  // no stale connection can fail it and no server sees it twice. Unset:
  // true for GET and HEAD only.
  std::optional<bool> repeatable;
  // Asked before each redirect is followed, with the absolute target and
  // the number of requests already made for this call, the first included.
  // An error fails the request with it (a transport failure at the target);
  // false ends there and the 3xx reply is returned as it came. Null follows
  // redirects (at most 10), as browsers and Go's client do.
  std::function<Result<bool>(const std::string& location, int requestsMade)> onRedirect;
  // When set, the body of the reply that send() returns goes here instead
  // (maxBody does not apply and HttpResponse::body stays empty); the body
  // of a reply taken for a redirect is dropped.
  HttpBodySink* sink = nullptr;
};

struct HttpResponse {
  int status = 0;
  HttpHeaders headers;  // in the order received; names as the server wrote them
  std::string body;     // at most maxBody bytes
  bool truncated = false;  // the reply had more than maxBody bytes
  // Set when the status and headers came but reading the body then failed
  // (the connection broke): `body` holds what was read. A cancel or a time
  // limit during the body fails the whole send instead.
  std::optional<Error> bodyError;

  // The first value of the named header (any case); empty when absent.
  std::string header(std::string_view name) const;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;

  // Performs the request, following redirects as HttpRequest says. A reply
  // with any status is a success here; failures are transport failures and
  // read `<Method> "<url>": <cause>`. When the context was cancelled or a
  // time limit passed, the cause is errCanceled() or errDeadlineExceeded()
  // (test with Error::is); the call then returns at once, without waiting
  // for the server.
  virtual Result<HttpResponse> send(const Context& ctx, const HttpRequest& req) = 0;
};

// The platform's transport. Cheap to share; one per process is typical.
std::shared_ptr<HttpClient> newHttpClient();

}  // namespace navo
