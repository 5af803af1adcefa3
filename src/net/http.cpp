// The shared half of the HTTP client: redirects, the per-request time limit
// and the error texts, over the platform's one-exchange transport.
#include "net/http.h"

#include "base/format.h"
#include "net/http_backend.h"
#include "base/text.h"

namespace navo {
namespace {

constexpr int kMaxRedirects = 10;

// "GET" -> "Get", as Go names the operation in its errors.
std::string opName(std::string_view method) {
  if (method.empty()) return "Get";
  return toUpperASCII(method.substr(0, 1)) + toLowerASCII(method.substr(1));
}

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A token as HTTP defines it: no separators, blanks or control characters.
bool validHeaderName(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (c <= 0x20 || c >= 0x7f) return false;
    if (std::string_view("()<>@,;:\\\"/[]?={}").find(static_cast<char>(c)) != std::string_view::npos)
      return false;
  }
  return true;
}

bool sameName(std::string_view a, std::string_view b) { return toLowerASCII(a) == toLowerASCII(b); }

bool sameServer(const URL& a, const URL& b) {
  return a.scheme == b.scheme && toLowerASCII(a.hostname()) == toLowerASCII(b.hostname()) &&
         a.effectivePort() == b.effectivePort();
}

void dropHeader(HttpHeaders& h, std::string_view name) {
  std::erase_if(h, [&](const auto& kv) { return sameName(kv.first, name); });
}

}  // namespace

const Error& errConnectionLost() {
  static const Error e = Error::sentinel("the connection to the server was reset or closed");
  return e;
}

namespace {

// Hands the caller's sink the body of the reply that send() returns, and
// drops the body of a reply that is a redirect to follow. Remembers the
// sink's own failure, which send() returns unchanged.
class HopSink final : public HttpBodySink {
 public:
  explicit HopSink(HttpBodySink* to) : to_(to) {}

  Result<> begin(const HttpResponse& head) override {
    hop_ = isRedirect(head.status) && !head.header("Location").empty();
    return hop_ ? Result<>() : keep(to_->begin(head));
  }
  Result<> write(std::string_view bytes) override {
    return hop_ ? Result<>() : keep(to_->write(bytes));
  }
  const std::optional<Error>& failed() const { return failed_; }

 private:
  Result<> keep(Result<> r) {
    if (!r) failed_ = r.error();
    return r;
  }
  HttpBodySink* to_;
  bool hop_ = false;
  std::optional<Error> failed_;
};

class Client final : public HttpClient {
 public:
  explicit Client(std::shared_ptr<HttpTransport> t) : transport_(std::move(t)) {}

  Result<HttpResponse> send(const Context& ctx, const HttpRequest& req) override {
    URL url = TRY(parseURL(req.url));
    const std::string op = opName(req.method);
    auto failAt = [&](const URL& u, const Error& cause) {
      return fail(Error::wrap(format("%s %q", op, u.redacted()), cause));
    };
    if (url.scheme != "http" && url.scheme != "https")
      return failAt(url, Error(format("unsupported protocol scheme %q", url.scheme)));
    if (url.hostname().empty()) return failAt(url, Error("no host in request URL"));
    for (const auto& [k, v] : req.headers) {
      if (!validHeaderName(k)) return failAt(url, Error(format("invalid header field name %q", k)));
      if (v.find_first_of("\r\n") != std::string::npos || v.find('\0') != std::string::npos)
        return failAt(url, Error(format("invalid header field value for %q", k)));
    }

    // One limit for the whole exchange, redirects included.
    const auto requestDeadline = Clock::now() + req.timeout;
    auto deadline = requestDeadline;
    bool contextBinds = false;
    if (const auto d = ctx.deadline(); d && *d <= requestDeadline) {
      deadline = *d;
      contextBinds = true;
    }

    HttpExchange x;
    x.method = req.method.empty() ? "GET" : req.method;
    x.url = url;
    x.headers = req.headers;
    x.body = req.body ? &*req.body : nullptr;
    x.deadline = deadline;
    x.maxBody = req.maxBody;
    x.repeatable = req.repeatable.value_or(x.method == "GET" || x.method == "HEAD");
    HopSink sink(req.sink);
    if (req.sink) x.sink = &sink;

    bool resent = false;
    for (int hop = 0;; ++hop) {
      if (ctx.done()) return failAt(x.url, ctx.err());
      auto r = transport_->roundTrip(ctx, x);
      if (!r && x.repeatable && !resent && r.error().is(errConnectionLost()) && !ctx.done() &&
          Clock::now() < deadline) {
        resent = true;
        r = transport_->roundTrip(ctx, x);
      }
      if (!r) {
        if (sink.failed()) return fail(*sink.failed());
        if (ctx.done()) return failAt(x.url, ctx.err());
        if (Clock::now() >= deadline || r.error().is(errDeadlineExceeded())) {
          if (contextBinds) return failAt(x.url, errDeadlineExceeded());
          return failAt(x.url, Error::wrap(format("timed out after %v", req.timeout),
                                           errDeadlineExceeded()));
        }
        return failAt(x.url, r.error());
      }
      HttpResponse& resp = *r;
      if (!isRedirect(resp.status)) return r;
      const std::string location = resp.header("Location");
      if (location.empty()) return r;
      auto ref = parseURL(location);
      if (!ref)
        return failAt(x.url, Error::wrap(format("failed to parse Location header %q", location),
                                         ref.error()));
      URL target = resolveReference(x.url, *ref);
      if (hop + 1 > kMaxRedirects)
        return failAt(target, Error(format("stopped after %d redirects", kMaxRedirects)));
      if (req.onRedirect) {
        auto follow = req.onRedirect(target.toString(false), hop + 1);
        if (!follow) return failAt(target, follow.error());
        if (!*follow) return r;
      }
      if (target.scheme != "http" && target.scheme != "https")
        return failAt(target, Error(format("unsupported protocol scheme %q", target.scheme)));

      // As Go does: 301/302 turn a POST into a GET, 303 turns anything but
      // HEAD into a GET; 307/308 repeat the request as it was.
      const bool toGet = (resp.status == 303 && x.method != "HEAD") ||
                         ((resp.status == 301 || resp.status == 302) && x.method == "POST");
      if (toGet) {
        x.method = "GET";
        x.body = nullptr;
        if (!req.repeatable) x.repeatable = true;
        dropHeader(x.headers, "Content-Type");
        dropHeader(x.headers, "Content-Length");
      }
      // Credentials stay with the server they were meant for: the same
      // scheme (never sent in the clear after https), host and port.
      if (!sameServer(target, x.url)) {
        dropHeader(x.headers, "Authorization");
        dropHeader(x.headers, "Cookie");
        dropHeader(x.headers, "Www-Authenticate");
      }
      x.url = std::move(target);
    }
  }

 private:
  std::shared_ptr<HttpTransport> transport_;
};

}  // namespace

HttpBody::HttpBody(std::string bytes)
    : buffer_(std::make_shared<const std::string>(std::move(bytes))), view_(*buffer_) {}

std::string HttpResponse::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (sameName(k, name)) return v;
  return "";
}

std::shared_ptr<HttpClient> newHttpClient(std::shared_ptr<HttpTransport> transport) {
  return std::make_shared<Client>(std::move(transport));
}

std::shared_ptr<HttpClient> newHttpClient() { return newHttpClient(newPlatformTransport()); }

}  // namespace navo
