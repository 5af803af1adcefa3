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
  void reset() {
    if (h_) WinHttpCloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HINTERNET h_ = nullptr;
};

enum class Step { none, sent, headers, read, error };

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
  std::string body;
  std::vector<char> buf = std::vector<char>(kReadChunk);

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

std::string secureText(DWORD flags) {
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID)
    return "the server's certificate is not for this host name";
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID)
    return "the server's certificate has expired or is not yet valid";
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA)
    return "the server's certificate is not signed by a trusted authority";
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED)
    return "the server's certificate has been revoked";
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED)
    return "the server's certificate revocation couldn't be checked";
  return "the secure connection to the server failed";
}

std::string winhttpText(DWORD code) {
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
  if (text.empty()) text = code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST
                               ? format("WinHTTP error %d", code)
                               : systemMessage(code);
  return text;
}

// Winsock's codes, which WinHTTP passes on for a broken connection.
constexpr DWORD kWsaConnectionAborted = 10053;
constexpr DWORD kWsaConnectionReset = 10054;

Error failure(const HttpExchange& x, DWORD code, DWORD secureFlags) {
  const std::string where = x.url.hostname() + ":" + std::to_string(x.url.effectivePort());
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
      return errDeadlineExceeded();
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return Error(format("connect to %s: couldn't connect to the server", where));
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return Error(format("couldn't resolve host name %q", x.url.hostname()));
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case kWsaConnectionAborted:
    case kWsaConnectionReset:
      return errConnectionLost();
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return Error("the server's reply is not valid HTTP");
    case ERROR_WINHTTP_SECURE_FAILURE:
      return Error(secureText(secureFlags));
    case ERROR_WINHTTP_OPERATION_CANCELLED:
      return errCanceled();
    default:
      return Error(format("%s (WinHTTP error %d)", winhttpText(code), code));
  }
}

// Proxies named in the environment win, as Go's client has them; otherwise
// the system's settings (automatic proxy, Windows 8.1 and later).
struct ProxyChoice {
  std::wstring list, bypass;
};

std::string envEither(const char* upper, const char* lower) {
  std::string v = getEnv(upper);
  return v.empty() ? getEnv(lower) : v;
}

std::string stripScheme(std::string v) {
  if (const auto p = v.find("://"); p != std::string::npos) v = v.substr(p + 3);
  while (!v.empty() && v.back() == '/') v.pop_back();
  return v;
}

ProxyChoice envProxy() {
  ProxyChoice c;
  std::string list;
  if (auto http = stripScheme(envEither("HTTP_PROXY", "http_proxy")); !http.empty())
    list += "http=" + http;
  if (auto https = stripScheme(envEither("HTTPS_PROXY", "https_proxy")); !https.empty())
    list += (list.empty() ? "" : ";") + std::string("https=") + https;
  if (list.empty()) return c;
  std::string bypass;
  for (auto part : split(envEither("NO_PROXY", "no_proxy"), ',')) {
    part = trimSpace(part);
    if (!part.empty()) bypass += std::string(part) + ";";
  }
  bypass += "localhost;127.0.0.1;[::1]";
  c.list = widen(list);
  c.bypass = widen(bypass);
  return c;
}

class WinHttpTransport final : public HttpTransport {
 public:
  WinHttpTransport() {
    const ProxyChoice proxy = envProxy();
    if (!proxy.list.empty()) {
      session_ = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.list.c_str(),
                             proxy.bypass.c_str(), WINHTTP_FLAG_ASYNC);
    } else {
      session_ = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
      if (!session_)
        session_ = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    }
    if (!session_) openError_ = GetLastError();
  }
  ~WinHttpTransport() override {
    if (session_) WinHttpCloseHandle(session_);
  }

  Result<HttpResponse> roundTrip(const Context& ctx, const HttpExchange& x) override {
    if (!session_) return failf("couldn't start WinHTTP: %s", winhttpText(openError_));
    const bool https = x.url.scheme == "https";
    InternetHandle connect(WinHttpConnect(session_, widen(x.url.hostname()).c_str(),
                                          static_cast<INTERNET_PORT>(x.url.effectivePort()), 0));
    if (!connect) return fail(failure(x, GetLastError(), 0));
    InternetHandle request(WinHttpOpenRequest(
        connect.get(), widen(x.method).c_str(), widen(x.url.requestURI()).c_str(), nullptr,
        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
        WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY |
            (https ? WINHTTP_FLAG_SECURE : 0)));
    if (!request) return fail(failure(x, GetLastError(), 0));

    auto pending = std::make_shared<Pending>();
    if (!pending->event.valid()) return fail(systemMessage(GetLastError()));
    auto* holder = new std::shared_ptr<Pending>(pending);
    DWORD_PTR contextValue = reinterpret_cast<DWORD_PTR>(holder);
    if (!WinHttpSetOption(request.get(), WINHTTP_OPTION_CONTEXT_VALUE, &contextValue,
                          sizeof(contextValue)) ||
        WinHttpSetStatusCallback(request.get(), onStatus,
                                 WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS |
                                     WINHTTP_CALLBACK_FLAG_HANDLES |
                                     WINHTTP_CALLBACK_FLAG_SECURE_FAILURE,
                                 0) == WINHTTP_INVALID_STATUS_CALLBACK) {
      const DWORD err = GetLastError();
      WinHttpSetStatusCallback(request.get(), nullptr, 0, 0);
      request.reset();
      delete holder;
      return fail(failure(x, err, 0));
    }
    // From here the callback owns `holder` and frees it when the handle closes.

    // Redirects are the shared layer's business; cookies are never kept.
    DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
    WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof(features));
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof(never));
    const int limit = remainingMs(x.deadline) + 1000;  // our own wait ends first
    WinHttpSetTimeouts(request.get(), limit, limit, limit, limit);

    std::vector<std::string> seen;
    for (const auto& [k, v] : x.headers) {
      const std::string lower = toLowerASCII(k);
      const bool again = std::find(seen.begin(), seen.end(), lower) != seen.end();
      seen.push_back(lower);
      const std::wstring line = widen(k + ": " + v);
      const DWORD mode = again ? WINHTTP_ADDREQ_FLAG_ADD
                               : WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE;
      if (!WinHttpAddRequestHeaders(request.get(), line.c_str(), static_cast<DWORD>(-1L), mode))
        return fail(failure(x, GetLastError(), 0));
    }

    CancelHook hook = ctx.onCancel([pending] {
      {
        std::lock_guard lock(pending->mu);
        pending->canceled = true;
      }
      SetEvent(pending->event.get());
    });

    if (x.body) pending->body = *x.body;
    const DWORD bodyLen = static_cast<DWORD>(pending->body.size());
    if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                            x.body ? pending->body.data() : WINHTTP_NO_REQUEST_DATA, bodyLen,
                            bodyLen, 0))
      return fail(failure(x, GetLastError(), 0));
    TRY(await(*pending, Step::sent, x));
    if (!WinHttpReceiveResponse(request.get(), nullptr)) return fail(failure(x, GetLastError(), 0));
    TRY(await(*pending, Step::headers, x));

    HttpResponse resp;
    DWORD status = 0;
    DWORD size = sizeof(status);
    if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
      return fail(failure(x, GetLastError(), 0));
    resp.status = static_cast<int>(status);
    resp.headers = rawHeaders(request.get());
    std::optional<std::uint64_t> promised;
    if (std::int64_t len = 0; x.method != "HEAD" && status != 204 && status != 304 &&
                              parseInt64(resp.header("Content-Length"), len) && len >= 0)
      promised = static_cast<std::uint64_t>(len);

    if (x.sink) TRY(x.sink->begin(resp));
    std::uint64_t got = 0;  // body bytes read
    for (;;) {
      // One byte past the cap tells a body that is exactly maxBody long from
      // a longer one.
      const std::size_t left = x.maxBody - resp.body.size();
      const std::size_t want = x.sink || left >= pending->buf.size() ? pending->buf.size() : left + 1;
      auto read = WinHttpReadData(request.get(), pending->buf.data(), static_cast<DWORD>(want),
                                  nullptr)
                      ? await(*pending, Step::read, x)
                      : Result<DWORD>(fail(failure(x, GetLastError(), 0)));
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
          resp.bodyError = Error(format("the connection closed after %d of %d body bytes", got,
                                        *promised));
        break;
      }
      got += n;
      if (x.sink) {
        TRY(x.sink->write(std::string_view(pending->buf.data(), n)));
        continue;
      }
      const std::size_t room = x.maxBody - resp.body.size();
      if (n > room) {
        resp.body.append(pending->buf.data(), room);
        resp.truncated = true;
        break;  // closing the handle drops the rest unread
      }
      resp.body.append(pending->buf.data(), n);
    }
    return resp;
  }

 private:
  static int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 0x7fffffff - 1000));
  }

  // Waits for the step started last; its byte count for a read.
  static Result<DWORD> await(Pending& p, Step want, const HttpExchange& x) {
    for (;;) {
      {
        std::lock_guard lock(p.mu);
        if (p.canceled) return fail(errCanceled());
        if (p.done == Step::error) return fail(failure(x, p.error, p.secureFlags));
        if (p.done == want) {
          p.done = Step::none;
          return p.bytes;
        }
      }
      const int ms = remainingMs(x.deadline);
      if (ms <= 0) return fail(errDeadlineExceeded());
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

  HINTERNET session_ = nullptr;
  DWORD openError_ = 0;
};

}  // namespace

std::shared_ptr<HttpTransport> newPlatformTransport() {
  return std::make_shared<WinHttpTransport>();
}

}  // namespace navo
