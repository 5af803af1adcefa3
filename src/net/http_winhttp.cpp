// The HTTP transport on Windows: WinHTTP in asynchronous mode.
//
// One session handle serves every request (WinHTTP pools connections per
// session). Each step (send, receive headers, read) is started here and
// waited for on an event that the status callback sets, together with the
// context's cancel and the deadline; on either, closing the request handle
// aborts what is in flight. The callback's state is shared with the waiting
// thread and freed when WinHTTP reports the handle closed, so a late
// callback never touches freed memory.
#include "base/win.h"

#include <winhttp.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "base/format.h"
#include "net/http_backend.h"
#include "net/proxy_env.h"
#include "base/process.h"
#include "base/text.h"

namespace navo {
namespace {

constexpr DWORD kReadChunk = 64 * 1024;

class InternetHandle {
 public:
  InternetHandle() = default;
  explicit InternetHandle(HINTERNET h) : h_(h) {}
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  ~InternetHandle() { reset(); }
  HINTERNET get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  void reset(HINTERNET h = nullptr) {
    if (h_) WinHttpCloseHandle(h_);
    h_ = h;
  }

 private:
  HINTERNET h_ = nullptr;
};

enum class Step { none, sent, headers, available, read, error };

// What the status callback and the waiting thread share.
struct Pending {
  std::mutex mu;
  UniqueHandle event{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
  Step done = Step::none;
  DWORD error = 0;
  DWORD bytes = 0;
  DWORD secureFlags = 0;
  bool canceled = false;
  // Buffers WinHTTP may still use after the waiting thread has given up.
  HttpBody body;
  std::vector<char> buf = std::vector<char>(kReadChunk);

  // The code of the step that failed; 0 when none did.
  DWORD failedWith() {
    std::lock_guard lock(mu);
    return done == Step::error ? error : 0;
  }
  void restart() {
    std::lock_guard lock(mu);
    done = Step::none;
    error = 0;
    secureFlags = 0;
  }

  void complete(Step s, DWORD err = 0, DWORD n = 0) {
    {
      std::lock_guard lock(mu);
      done = s;
      error = err;
      bytes = n;
    }
    SetEvent(event.get());
  }
};

void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD len) {
  auto* holder = reinterpret_cast<std::shared_ptr<Pending>*>(context);
  if (!holder) return;
  Pending& p = **holder;
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
      p.complete(Step::sent);
      break;
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      p.complete(Step::headers);
      break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      p.complete(Step::available, 0, info ? *static_cast<DWORD*>(info) : 0);
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      p.complete(Step::read, 0, len);
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      p.complete(Step::error, static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError);
      break;
    case WINHTTP_CALLBACK_STATUS_SECURE_FAILURE: {
      std::lock_guard lock(p.mu);
      if (info) p.secureFlags = *static_cast<DWORD*>(info);
      break;
    }
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
      delete holder;
      break;
    default:
      break;
  }
}

// Our texts for the TLS failures: Wine's winhttp.dll has none for most of
// them, and Windows' own read poorly in a sentence.
constexpr const char* kBadName = "the server's certificate is not for this host name";
constexpr const char* kBadDate = "the server's certificate has expired or is not yet valid";
constexpr const char* kBadCA = "the server's certificate is not signed by a trusted authority";
constexpr const char* kRevoked = "the server's certificate has been revoked";
constexpr const char* kRevUnknown = "the server's certificate revocation couldn't be checked";

struct CodeText {
  DWORD code;
  const char* text;
};
constexpr CodeText kTlsTexts[] = {
    {ERROR_WINHTTP_SECURE_CHANNEL_ERROR, "the secure connection to the server couldn't be set up"},
    {ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED, "the server asks for a client certificate"},
    {ERROR_WINHTTP_SECURE_INVALID_CA, kBadCA},
    {ERROR_WINHTTP_SECURE_CERT_CN_INVALID, kBadName},
    {ERROR_WINHTTP_SECURE_CERT_DATE_INVALID, kBadDate},
    {ERROR_WINHTTP_SECURE_CERT_REVOKED, kRevoked},
    {ERROR_WINHTTP_SECURE_CERT_REV_FAILED, kRevUnknown},
    {ERROR_WINHTTP_SECURE_INVALID_CERT, "the server's certificate is not valid"},
};

std::string secureText(DWORD flags) {
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID) return kBadName;
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID) return kBadDate;
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA) return kBadCA;
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED) return kRevoked;
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED) return kRevUnknown;
  return "the secure connection to the server failed";
}

// winhttp.dll's own text for a code; empty when it has none.
std::string winhttpMessage(DWORD code) {
  wchar_t* buf = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 GetModuleHandleW(L"winhttp.dll"), code, 0,
                                 reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text;
  if (n > 0 && buf) text = narrow(std::wstring_view(buf, n));
  if (buf) LocalFree(buf);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.' ||
                           text.back() == ' '))
    text.pop_back();
  return text;
}

// Any other code: the system's text with the code beside it, or the code alone.
std::string winhttpText(DWORD code) {
  if (code < WINHTTP_ERROR_BASE || code > WINHTTP_ERROR_LAST) return systemMessage(code);
  const std::string text = winhttpMessage(code);
  if (text.empty()) return format("WinHTTP error %d", code);
  return format("%s (WinHTTP error %d)", text, code);
}

}  // namespace

std::string winhttpFailureText(unsigned long code) {
  for (const auto& t : kTlsTexts)
    if (t.code == code) return t.text;
  return winhttpText(code);
}

namespace {

// Winsock's codes, which WinHTTP passes on for a broken connection.
constexpr DWORD kWsaConnectionAborted = 10053;
constexpr DWORD kWsaConnectionReset = 10054;
constexpr DWORD kWsaTimedOut = 10060;

Error failure(const HttpExchange& x, DWORD code, DWORD secureFlags) {
  const std::string where = x.url.hostname() + ":" + std::to_string(x.url.effectivePort());
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
    case kWsaTimedOut:
      return errDeadlineExceeded();
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return Error(format("connect to %s: couldn't connect to the server", where)).withKind(ErrorKind::connect);
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return Error(format("couldn't resolve host name %q", x.url.hostname())).withKind(ErrorKind::lookup);
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case kWsaConnectionAborted:
    case kWsaConnectionReset:
      return errConnectionLost();
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return Error("the server's reply is not valid HTTP");
    case ERROR_WINHTTP_SECURE_FAILURE:
      return Error(secureText(secureFlags)).withKind(ErrorKind::tls);
    case ERROR_WINHTTP_OPERATION_CANCELLED:
      return errCanceled();
    default: {
      const bool secure = code == ERROR_WINHTTP_SECURE_CHANNEL_ERROR || code == ERROR_WINHTTP_SECURE_INVALID_CA ||
                          code == ERROR_WINHTTP_SECURE_CERT_CN_INVALID || code == ERROR_WINHTTP_SECURE_CERT_DATE_INVALID ||
                          code == ERROR_WINHTTP_SECURE_CERT_REVOKED || code == ERROR_WINHTTP_SECURE_CERT_REV_FAILED ||
                          code == ERROR_WINHTTP_SECURE_INVALID_CERT;
      return Error(winhttpFailureText(code)).withKind(secure ? ErrorKind::tls : ErrorKind::none);
    }
  }
}

// Proxies named in the environment win, as Go's client has them; otherwise
// the system's settings (automatic proxy, Windows 8.1 and later). WinHTTP
// takes a proxy's credentials apart from its name, per request.
struct ProxyChoice {
  std::wstring list, bypass;
  ProxySetting http, https;
};

std::string envEither(const char* upper, const char* lower) {
  std::string v = getEnv(upper);
  return v.empty() ? getEnv(lower) : v;
}

ProxyChoice envProxy() {
  ProxyChoice c;
  c.http = parseProxyValue(envEither("HTTP_PROXY", "http_proxy"));
  c.https = parseProxyValue(envEither("HTTPS_PROXY", "https_proxy"));
  std::string list;
  if (!c.http.server.empty()) list += "http=" + c.http.server;
  if (!c.https.server.empty()) list += (list.empty() ? "" : ";") + std::string("https=") + c.https.server;
  if (list.empty()) return c;
  std::string bypass = winHttpBypassList(envEither("NO_PROXY", "no_proxy"));
  bypass += std::string(bypass.empty() ? "" : ";") + "localhost;127.0.0.1;[::1]";
  c.list = widen(list);
  c.bypass = widen(bypass);
  return c;
}

HINTERNET openSession(const ProxyChoice& proxy) {
  if (!proxy.list.empty())
    return WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.list.c_str(),
                       proxy.bypass.c_str(), WINHTTP_FLAG_ASYNC);
  HINTERNET s = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                            WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
  if (!s)
    s = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                    WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
  return s;
}

class WinHttpTransport final : public HttpTransport {
 public:
  WinHttpTransport() : proxy_(envProxy()) {
    session_ = openSession(proxy_);
    if (!session_) openError_ = GetLastError();
  }
  ~WinHttpTransport() override {
    if (session_) WinHttpCloseHandle(session_);
  }

  Result<HttpResponse> roundTrip(const Context& ctx, const HttpExchange& x) override {
    if (!session_) return failf("couldn't start WinHTTP: %s", winhttpText(openError_));
    Opened o;
    TRY(open(x, o));
    CancelHook hook = ctx.onCancel([pending = o.pending] {
      {
        std::lock_guard lock(pending->mu);
        pending->canceled = true;
      }
      SetEvent(pending->event.get());
    });
    TRY(exchange(o, x));
    return readReply(o, x);
  }

 private:
  // One request's handles and the state its status callback shares.
  struct Opened {
    InternetHandle own, connect, request;
    std::shared_ptr<Pending> pending;
  };

  // Opens the connection and the request, with its callback, options and
  // headers; nothing is sent yet.
  Result<> open(const HttpExchange& x, Opened& o) {
    const bool https = x.url.scheme == "https";
    // WinHTTP pools connections per session: a request that must be sent
    // once gets a session, and so a connection, of its own.
    // (Wine keeps one pool for the whole process, so there the request may
    // still meet a kept-alive connection; it is sent once all the same.)
    if (!x.repeatable) {
      o.own.reset(openSession(proxy_));
      if (!o.own) return failf("couldn't start WinHTTP: %s", winhttpText(GetLastError()));
    }
    HINTERNET session = o.own ? o.own.get() : session_;
    o.connect.reset(WinHttpConnect(session, widen(x.url.hostname()).c_str(),
                                              static_cast<INTERNET_PORT>(x.url.effectivePort()), 0));
    if (!o.connect) return fail(failure(x, GetLastError(), 0));
    o.request.reset(WinHttpOpenRequest(
        o.connect.get(), widen(x.method).c_str(), widen(x.url.requestURI()).c_str(), nullptr,
        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
        WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY |
            (https ? WINHTTP_FLAG_SECURE : 0)));
    if (!o.request) return fail(failure(x, GetLastError(), 0));
    HINTERNET request = o.request.get();

    o.pending = std::make_shared<Pending>();
    if (!o.pending->event.valid()) return fail(systemMessage(GetLastError()));
    auto* holder = new std::shared_ptr<Pending>(o.pending);
    DWORD_PTR contextValue = reinterpret_cast<DWORD_PTR>(holder);
    if (!WinHttpSetOption(request, WINHTTP_OPTION_CONTEXT_VALUE, &contextValue, sizeof(contextValue)) ||
        WinHttpSetStatusCallback(request, onStatus,
                                 WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES |
                                     WINHTTP_CALLBACK_FLAG_SECURE_FAILURE,
                                 0) == WINHTTP_INVALID_STATUS_CALLBACK) {
      const DWORD err = GetLastError();
      WinHttpSetStatusCallback(request, nullptr, 0, 0);
      o.request.reset();
      delete holder;
      return fail(failure(x, err, 0));
    }
    // From here the callback owns `holder` and frees it when the handle closes.

    // Redirects are the shared layer's business; cookies are never kept. A
    // request sent once leaves no connection behind for others to meet.
    DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES |
                     (x.repeatable ? 0 : WINHTTP_DISABLE_KEEP_ALIVE);
    WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof(features));
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof(never));
    const int limit = remainingMs(x.deadline) + 1000;  // our own wait ends first
    WinHttpSetTimeouts(request, limit, limit, limit, limit);

    std::vector<std::string> seen;
    for (const auto& [k, v] : x.headers) {
      const std::string lower = toLowerASCII(k);
      const bool again = std::find(seen.begin(), seen.end(), lower) != seen.end();
      seen.push_back(lower);
      const std::wstring line = widen(k + ": " + v);
      const DWORD mode = again ? WINHTTP_ADDREQ_FLAG_ADD : WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE;
      if (!WinHttpAddRequestHeaders(request, line.c_str(), static_cast<DWORD>(-1L), mode))
        return fail(failure(x, GetLastError(), 0));
    }
    // Environment proxy credentials go with each request, not in the name.
    if (const ProxySetting& via = https ? proxy_.https : proxy_.http; !via.user.empty()) {
      std::wstring user = widen(via.user), password = widen(via.password);
      WinHttpSetOption(request, WINHTTP_OPTION_PROXY_USERNAME, user.data(), static_cast<DWORD>(user.size()));
      WinHttpSetOption(request, WINHTTP_OPTION_PROXY_PASSWORD, password.data(),
                       static_cast<DWORD>(password.size()));
    }
    if (x.body) o.pending->body = *x.body;
    return {};
  }

  // Sends the request and waits for the reply's headers; a server that
  // would take a client certificate is told there is none, once.
  static Result<> exchange(Opened& o, const HttpExchange& x) {
    DWORD code = 0;
    auto exchanged = sendAndReceive(o.request.get(), *o.pending, x, code);
    if (!exchanged && code == ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED) {
      // The handshake runs again; no request has reached the server yet.
      o.pending->restart();
      WinHttpSetOption(o.request.get(), WINHTTP_OPTION_CLIENT_CERT_CONTEXT, WINHTTP_NO_CLIENT_CERT_CONTEXT, 0);
      exchanged = sendAndReceive(o.request.get(), *o.pending, x, code);
    }
    return exchanged;
  }

  // The status, the headers and the body, read up to the cap or into the sink.
  static Result<HttpResponse> readReply(Opened& o, const HttpExchange& x) {
    HINTERNET request = o.request.get();
    Pending& pending = *o.pending;
    HttpResponse resp;
    DWORD status = 0;
    DWORD size = sizeof(status);
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
      return fail(failure(x, GetLastError(), 0));
    resp.status = static_cast<int>(status);
    resp.headers = rawHeaders(request);
    std::optional<std::uint64_t> promised;
    if (std::int64_t len = 0; x.method != "HEAD" && status != 204 && status != 304 &&
                              parseInt64(resp.header("Content-Length"), len) && len >= 0)
      promised = static_cast<std::uint64_t>(len);
    // One buffer of the announced size: a large body is never copied on its way in.
    if (promised && !x.sink)
      resp.body.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*promised, x.maxBody)));

    if (x.sink) TRY(x.sink->begin(resp));
    std::uint64_t got = 0;  // body bytes read
    for (;;) {
      // One byte past the cap tells a body that is exactly maxBody long from
      // a longer one.
      const std::size_t left = x.maxBody - resp.body.size();
      const std::size_t want = x.sink || left >= pending.buf.size() ? pending.buf.size() : left + 1;
      auto read = readSome(request, pending, x, want);
      if (!read) {
        // A broken connection leaves what was read; a cancel or the time
        // limit ends the whole exchange.
        const Error& e = read.error();
        if (e.is(errCanceled()) || e.is(errDeadlineExceeded())) return fail(e);
        resp.bodyError = e;
        break;
      }
      const DWORD n = *read;
      if (n == 0) {
        // WinHTTP (Wine's at least) may end a body quietly when the server
        // closes early; the promised length tells.
        if (promised && got < *promised)
          resp.bodyError = Error(format("the connection closed after %d of %d body bytes", got, *promised));
        break;
      }
      got += n;
      if (x.sink) {
        TRY(x.sink->write(std::string_view(pending.buf.data(), n)));
        continue;
      }
      const std::size_t room = x.maxBody - resp.body.size();
      if (n > room) {
        resp.body.append(pending.buf.data(), room);
        resp.truncated = true;
        break;  // closing the handle drops the rest unread
      }
      resp.body.append(pending.buf.data(), n);
    }
    return resp;
  }

  static int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 0x7fffffff - 1000));
  }

  // Sends the request and waits for the reply's headers. `code` is the
  // WinHTTP code of a failure (0 for a cancel or the time limit).
  static Result<> sendAndReceive(HINTERNET request, Pending& p, const HttpExchange& x, DWORD& code) {
    code = 0;
    const DWORD len = static_cast<DWORD>(p.body.size());
    if (!WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                            x.body ? const_cast<char*>(p.body.data()) : WINHTTP_NO_REQUEST_DATA, len, len,
                            0)) {
      code = GetLastError();
      return fail(failure(x, code, 0));
    }
    if (auto sent = await(p, Step::sent, x); !sent) {
      code = p.failedWith();
      return fail(sent.error());
    }
    if (!WinHttpReceiveResponse(request, nullptr)) {
      code = GetLastError();
      return fail(failure(x, code, 0));
    }
    if (auto headers = await(p, Step::headers, x); !headers) {
      code = p.failedWith();
      // A connection closed before any byte of a reply reads as an invalid
      // reply (Wine's WinHTTP at least): the request may not have been read.
      if (code == ERROR_WINHTTP_INVALID_SERVER_RESPONSE) return fail(errConnectionLost());
      return fail(headers.error());
    }
    return {};
  }

  // Waits for the step started last; its byte count for a read.
  // Up to `want` body bytes, never more than are already there: a read of
  // more may wait inside WinHTTP (Wine's) for the rest of a dripping body,
  // where no deadline of ours is looked at. 0 at the body's end.
  static Result<DWORD> readSome(HINTERNET request, Pending& p, const HttpExchange& x, std::size_t want) {
    if (!WinHttpQueryDataAvailable(request, nullptr)) return fail(failure(x, GetLastError(), 0));
    const DWORD ready = TRY(await(p, Step::available, x));
    if (ready == 0) return DWORD{0};
    const DWORD n = static_cast<DWORD>(std::min<std::size_t>(want, ready));
    if (!WinHttpReadData(request, p.buf.data(), n, nullptr)) return fail(failure(x, GetLastError(), 0));
    return await(p, Step::read, x);
  }

  // The deadline is checked first on every step, also for one that
  // completed inside the call that started it: a server that drips its
  // bytes completes every step and would otherwise never be timed.
  static Result<DWORD> await(Pending& p, Step want, const HttpExchange& x) {
    for (;;) {
      const int ms = remainingMs(x.deadline);
      {
        std::lock_guard lock(p.mu);
        if (p.canceled) return fail(errCanceled());
        if (ms <= 0) return fail(errDeadlineExceeded());
        if (p.done == Step::error) return fail(failure(x, p.error, p.secureFlags));
        if (p.done == want) {
          p.done = Step::none;
          return p.bytes;
        }
      }
      WaitForSingleObject(p.event.get(), static_cast<DWORD>(ms));
    }
  }

  static HttpHeaders rawHeaders(HINTERNET request) {
    DWORD size = 0;
    WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                        WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
    HttpHeaders out;
    if (size == 0) return out;
    std::wstring buf(size / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                             buf.data(), &size, WINHTTP_NO_HEADER_INDEX))
      return out;
    buf.resize(size / sizeof(wchar_t));
    const std::string text = narrow(buf);
    bool first = true;
    for (auto line : split(text, '\n')) {
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (first) {  // the status line
        first = false;
        continue;
      }
      const auto colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      out.emplace_back(std::string(line.substr(0, colon)),
                       std::string(trimSpace(line.substr(colon + 1))));
    }
    return out;
  }

  const ProxyChoice proxy_;
  HINTERNET session_ = nullptr;
  DWORD openError_ = 0;
};

}  // namespace

std::shared_ptr<HttpTransport> newPlatformTransport() {
  return std::make_shared<WinHttpTransport>();
}

}  // namespace navo
