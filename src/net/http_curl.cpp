// The HTTP transport on Linux: libcurl (OpenSSL, the system's CA store,
// proxies from the environment).
//
// libcurl is loaded on the first request rather than linked: it brings some
// thirty libraries (TLS, Kerberos, LDAP...) whose loading would slow the
// start of every run, the extension host's included, that sends no request.
//
// Each exchange runs on the caller's thread in a multi handle of its own so
// that a cancel can wake the wait at once (curl_multi_wakeup from the
// context's hook). Finished (multi, easy) pairs go back to a small pool; the
// multi handle keeps the connection cache, so connections are reused.
#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "base/dynlib.h"
#include "base/format.h"
#include "net/http_backend.h"
#include "base/process.h"
#include "base/text.h"

namespace navo {
namespace {

constexpr std::size_t kMaxIdleSlots = 8;
// A server that sends nothing for this long has stalled.
constexpr std::chrono::seconds kStallLimit{60};
// The transfer loop sets no wake of its own: libcurl shortens each wait to
// its next timer, the socket's traffic ends it, a cancel ends it through
// curl_multi_wakeup, and the deadline bounds it. A long poll then sleeps
// until something happens.
constexpr long long kPollWaitMs = 24 * 60 * 60 * 1000;

// The libcurl calls this transport makes.
struct Curl {
  DynamicLibrary lib;
  decltype(&::curl_global_init) globalInit;
  decltype(&::curl_easy_init) easyInit;
  decltype(&::curl_easy_cleanup) easyCleanup;
  decltype(&::curl_easy_reset) easyReset;
  decltype(&::curl_easy_setopt) easySetopt;
  decltype(&::curl_easy_getinfo) easyGetinfo;
  decltype(&::curl_easy_strerror) easyStrerror;
  decltype(&::curl_multi_init) multiInit;
  decltype(&::curl_multi_cleanup) multiCleanup;
  decltype(&::curl_multi_add_handle) multiAddHandle;
  decltype(&::curl_multi_remove_handle) multiRemoveHandle;
  decltype(&::curl_multi_perform) multiPerform;
  decltype(&::curl_multi_poll) multiPoll;
  decltype(&::curl_multi_wakeup) multiWakeup;
  decltype(&::curl_multi_info_read) multiInfoRead;
  decltype(&::curl_slist_append) slistAppend;
  decltype(&::curl_slist_free_all) slistFreeAll;
};

Result<const Curl*> loadCurl() {
  auto lib = DynamicLibrary::open({"libcurl.so.4", "libcurl.so"});
  if (!lib) return fail(std::move(lib).error());
  auto c = std::make_unique<Curl>(Curl{std::move(*lib)});
  const DynamicLibrary& l = c->lib;
  TRY(l.bind(c->globalInit, "curl_global_init"));
  TRY(l.bind(c->easyInit, "curl_easy_init"));
  TRY(l.bind(c->easyCleanup, "curl_easy_cleanup"));
  TRY(l.bind(c->easyReset, "curl_easy_reset"));
  TRY(l.bind(c->easySetopt, "curl_easy_setopt"));
  TRY(l.bind(c->easyGetinfo, "curl_easy_getinfo"));
  TRY(l.bind(c->easyStrerror, "curl_easy_strerror"));
  TRY(l.bind(c->multiInit, "curl_multi_init"));
  TRY(l.bind(c->multiCleanup, "curl_multi_cleanup"));
  TRY(l.bind(c->multiAddHandle, "curl_multi_add_handle"));
  TRY(l.bind(c->multiRemoveHandle, "curl_multi_remove_handle"));
  TRY(l.bind(c->multiPerform, "curl_multi_perform"));
  TRY(l.bind(c->multiPoll, "curl_multi_poll"));
  TRY(l.bind(c->multiWakeup, "curl_multi_wakeup"));
  TRY(l.bind(c->multiInfoRead, "curl_multi_info_read"));
  TRY(l.bind(c->slistAppend, "curl_slist_append"));
  TRY(l.bind(c->slistFreeAll, "curl_slist_free_all"));
  if (const CURLcode rc = c->globalInit(CURL_GLOBAL_DEFAULT); rc != CURLE_OK)
    return failf("curl_global_init failed: %s", c->easyStrerror(rc));
  return c.release();
}

// Loaded once, by whichever request comes first, and never unloaded: a
// transfer on another thread may still be inside libcurl while the
// process's static objects are being destroyed.
const Result<const Curl*>& curl() {
  static const Result<const Curl*> loaded = loadCurl();
  return loaded;
}

struct Slot {
  const Curl& api;
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  explicit Slot(const Curl& c) : api(c), multi(c.multiInit()), easy(c.easyInit()) {}
  ~Slot() {
    if (easy) api.easyCleanup(easy);
    if (multi) api.multiCleanup(multi);
  }
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
  bool ok() const { return multi && easy; }
};

struct CurlList {
  const Curl& api;
  curl_slist* list = nullptr;
  explicit CurlList(const Curl& c) : api(c) {}
  CurlList(const CurlList&) = delete;
  CurlList& operator=(const CurlList&) = delete;
  ~CurlList() { api.slistFreeAll(list); }
  bool add(const std::string& line) {
    curl_slist* next = api.slistAppend(list, line.c_str());
    if (!next) return false;
    list = next;
    return true;
  }
};

struct Transfer {
  HttpResponse resp;
  std::size_t maxBody = 0;
  bool headersDone = false;  // the blank line after the headers came
  int sends = 0;             // times the request went on a connection
  int status = 0;            // from the latest status line
  HttpBodySink* sink = nullptr;
  bool begun = false;  // the sink has the status and headers
  std::optional<Error> sinkError;

  bool beginSink() {
    begun = true;
    HttpResponse head;
    head.status = status;
    head.headers = resp.headers;
    if (auto r = sink->begin(head); !r) sinkError = r.error();
    return !sinkError;
  }
};

// Called each time the request is about to go on a connection. libcurl
// sends a request again by itself when a reused connection turns out dead;
// that second send is refused here, and the shared client decides.
int onPrereq(void* user, char*, char*, int, int) {
  auto* t = static_cast<Transfer*>(user);
  return ++t->sends > 1 ? CURL_PREREQFUNC_ABORT : CURL_PREREQFUNC_OK;
}

size_t onBody(char* p, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t len = size * n;
  if (t->sink) {
    // Returning less than len stops the transfer (CURLE_WRITE_ERROR).
    if (!t->begun && !t->beginSink()) return 0;
    if (auto r = t->sink->write(std::string_view(p, len)); !r) {
      t->sinkError = r.error();
      return 0;
    }
    return len;
  }
  const std::size_t room = t->maxBody - t->resp.body.size();
  if (len <= room) {
    t->resp.body.append(p, len);
    return len;
  }
  // Keep what fits and stop reading: curl ends the transfer with
  // CURLE_WRITE_ERROR, which send() turns back into a success.
  t->resp.body.append(p, room);
  t->resp.truncated = true;
  return 0;
}

size_t onHeader(char* p, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t len = size * n;
  std::string_view line(p, len);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (startsWith(line, "HTTP/")) {
    t->resp.headers.clear();  // a new reply (after a 1xx one)
    t->headersDone = false;
    std::int64_t code = 0;
    if (const auto sp = line.find(' '); sp != std::string_view::npos &&
                                        parseInt64(line.substr(sp + 1, 3), code))
      t->status = static_cast<int>(code);
  } else if (line.empty()) {
    t->headersDone = true;
    // One buffer of the announced size, so that a large body is never
    // copied on its way in.
    std::int64_t len = 0;
    if (!t->sink && parseInt64(t->resp.header("Content-Length"), len) && len > 0)
      t->resp.body.reserve(std::min<std::size_t>(static_cast<std::size_t>(len), t->maxBody));
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    t->resp.headers.emplace_back(std::string(line.substr(0, colon)),
                                 std::string(trimSpace(line.substr(colon + 1))));
  }
  return len;
}

bool hasHeader(const HttpHeaders& h, std::string_view name) {
  for (const auto& kv : h)
    if (toLowerASCII(kv.first) == toLowerASCII(name)) return true;
  return false;
}

// curl's texts start with a capital letter; ours are lower-case phrases.
// The kind of failure a libcurl code stands for, as the local page groups them.
ErrorKind kindOf(CURLcode rc) {
  switch (rc) {
    case CURLE_COULDNT_CONNECT:
      return ErrorKind::connect;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return ErrorKind::lookup;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
      return ErrorKind::tls;
    default:
      return ErrorKind::none;
  }
}

// Initialisms such as "SSL" stay as they are.
std::string lowerFirst(std::string s) {
  if (s.size() > 1 && s[0] >= 'A' && s[0] <= 'Z' && s[1] >= 'a' && s[1] <= 'z')
    s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

// The environment's exceptions plus loopback, which is never proxied (as in
// Go's ProxyFromEnvironment); the hub simulator and the local page live there.
std::string noProxyList() {
  std::string list = getEnv("no_proxy");
  if (list.empty()) list = getEnv("NO_PROXY");
  if (list == "*") return list;
  if (!list.empty()) list += ",";
  return list + "localhost,127.0.0.0/8,::1";
}

class CurlTransport final : public HttpTransport {
 public:
  // libcurl reads no CA variables by itself; OpenSSL's own names are honoured
  // here, as other programs on the system honour them.
  CurlTransport()
      : noProxy_(noProxyList()), caFile_(getEnv("SSL_CERT_FILE")), caDir_(getEnv("SSL_CERT_DIR")) {}

  Result<HttpResponse> roundTrip(const Context& ctx, const HttpExchange& x) override {
    const auto& loaded = curl();
    if (!loaded) return failWrap("libcurl couldn't be loaded", loaded.error());
    const Curl& api = **loaded;
    auto slot = take(api);
    if (!slot) return fail("couldn't start a libcurl transfer");
    api.easyReset(slot->easy);

    Transfer t;
    t.maxBody = x.maxBody;
    t.sink = x.sink;
    char errbuf[CURL_ERROR_SIZE] = {};
    const std::string url = x.url.toString(false);
    CurlList headers(api);
    if (!requestHeaders(x, headers)) return fail("out of memory for request headers");
    configure(api, slot->easy, x, url, headers, t, errbuf);

    if (api.multiAddHandle(slot->multi, slot->easy) != CURLM_OK) return fail("couldn't start a libcurl transfer");
    Waited w = wait(api, *slot, ctx, x.deadline);
    api.easyGetinfo(slot->easy, CURLINFO_RESPONSE_CODE, &w.status);
    api.easyGetinfo(slot->easy, CURLINFO_OS_ERRNO, &w.osErrno);
    api.multiRemoveHandle(slot->multi, slot->easy);
    give(std::move(slot), !w.broken);
    return outcome(api, ctx, x, w, t, errbuf);
  }

 private:
  // How the wait for one transfer ended.
  struct Waited {
    bool finished = false;  // libcurl ended the transfer, with `rc`
    bool broken = false;    // libcurl's loop itself failed
    bool late = false;      // our own deadline passed first
    bool stalled = false;   // no byte moved either way for kStallLimit
    CURLcode rc = CURLE_OK;
    long status = 0, osErrno = 0;
  };

  // The caller's headers, and none that libcurl would add unasked: no
  // Expect pause before a body, no form content type, no Accept.
  static bool requestHeaders(const HttpExchange& x, CurlList& headers) {
    bool ok = true;
    for (const auto& [k, v] : x.headers) ok = ok && headers.add(v.empty() ? k + ";" : k + ": " + v);
    if (!hasHeader(x.headers, "Expect")) ok = ok && headers.add("Expect:");
    if (!hasHeader(x.headers, "Accept")) ok = ok && headers.add("Accept:");
    if (x.body && !hasHeader(x.headers, "Content-Type")) ok = ok && headers.add("Content-Type:");
    return ok;
  }

  void configure(const Curl& api, CURL* easy, const HttpExchange& x, const std::string& url,
                 const CurlList& headers, Transfer& t, char* errbuf) const {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(x.deadline - Clock::now());
    const long limitMs = static_cast<long>(std::max<std::int64_t>(1, left.count()));
    api.easySetopt(easy, CURLOPT_URL, url.c_str());
    api.easySetopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    api.easySetopt(easy, CURLOPT_NOSIGNAL, 1L);
    api.easySetopt(easy, CURLOPT_NOPROXY, noProxy_.c_str());
    if (!caFile_.empty()) api.easySetopt(easy, CURLOPT_CAINFO, caFile_.c_str());
    if (!caDir_.empty()) api.easySetopt(easy, CURLOPT_CAPATH, caDir_.c_str());
    // The whole exchange ends by the deadline however the bytes come. A
    // server that moves no byte for a minute ends it sooner, by our own clock
    // in wait(): libcurl's low-speed limit would wake the loop every second.
    api.easySetopt(easy, CURLOPT_TIMEOUT_MS, limitMs);
    api.easySetopt(easy, CURLOPT_CONNECTTIMEOUT_MS, limitMs);
    api.easySetopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
    api.easySetopt(easy, CURLOPT_ERRORBUFFER, errbuf);
    api.easySetopt(easy, CURLOPT_WRITEFUNCTION, onBody);
    api.easySetopt(easy, CURLOPT_WRITEDATA, &t);
    api.easySetopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
    api.easySetopt(easy, CURLOPT_HEADERDATA, &t);
    api.easySetopt(easy, CURLOPT_HTTPHEADER, headers.list);
    api.easySetopt(easy, CURLOPT_PREREQFUNCTION, onPrereq);
    api.easySetopt(easy, CURLOPT_PREREQDATA, &t);
    // A request that must not reach the server twice never meets a kept-alive
    // connection that may have died meanwhile.
    if (!x.repeatable) api.easySetopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    if (x.method == "HEAD") {
      api.easySetopt(easy, CURLOPT_NOBODY, 1L);
    } else if (x.body) {
      api.easySetopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(x.body->size()));
      api.easySetopt(easy, CURLOPT_POSTFIELDS, x.body->data());
      if (x.method != "POST") api.easySetopt(easy, CURLOPT_CUSTOMREQUEST, x.method.c_str());
    } else if (x.method != "GET") {
      api.easySetopt(easy, CURLOPT_CUSTOMREQUEST, x.method.c_str());
    }
  }

  // Drives the transfer until it ends, the context ends, the deadline passes
  // or no byte has moved for kStallLimit (both checked here on every turn, not
  // left to libcurl's timers). The only wakes are libcurl's own timers, the
  // socket, a cancel, and the nearer of the deadline and the stall limit.
  static Waited wait(const Curl& api, Slot& slot, const Context& ctx, Clock::time_point deadline) {
    Waited w;
    curl_off_t moved = -1;
    Clock::time_point lastMove = Clock::now();
    CancelHook wake = ctx.onCancel([&api, multi = slot.multi] { api.multiWakeup(multi); });
    for (;;) {
      int running = 0;
      if (api.multiPerform(slot.multi, &running) != CURLM_OK) {
        w.broken = true;
        return w;
      }
      int queued = 0;
      while (CURLMsg* m = api.multiInfoRead(slot.multi, &queued)) {
        if (m->msg == CURLMSG_DONE && m->easy_handle == slot.easy) {
          w.rc = m->data.result;
          w.finished = true;
        }
      }
      if (w.finished || ctx.done()) return w;
      const auto now = Clock::now();
      if (const curl_off_t m = bytesMoved(api, slot.easy); m != moved) {
        moved = m;
        lastMove = now;
      }
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
      if (left <= 0) {
        w.late = true;
        return w;
      }
      const auto quiet = std::chrono::ceil<std::chrono::milliseconds>(lastMove + kStallLimit - now).count();
      if (quiet <= 0) {
        w.stalled = true;
        return w;
      }
      const long long waitMs = std::min<long long>({left, quiet, kPollWaitMs});
      if (api.multiPoll(slot.multi, nullptr, 0, static_cast<int>(waitMs), nullptr) != CURLM_OK) {
        w.broken = true;
        return w;
      }
    }
  }  // the hook is gone before the slot can serve another request

  // Bytes sent and received so far, headers included.
  static curl_off_t bytesMoved(const Curl& api, CURL* easy) {
    curl_off_t up = 0, down = 0;
    long head = 0;
    api.easyGetinfo(easy, CURLINFO_SIZE_UPLOAD_T, &up);
    api.easyGetinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &down);
    api.easyGetinfo(easy, CURLINFO_HEADER_SIZE, &head);
    return up + down + head;
  }

  // The reply, or the failure in our words.
  static Result<HttpResponse> outcome(const Curl& api, const Context& ctx, const HttpExchange& x,
                                      const Waited& w, Transfer& t, const char* errbuf) {
    if (w.broken) return fail("libcurl's transfer loop failed");
    if (w.late) return fail(errDeadlineExceeded());
    if (w.stalled)
      return fail(Error(format("the server sent nothing for %v", std::chrono::duration_cast<std::chrono::seconds>(kStallLimit)))
                      .withKind(ErrorKind::timeout));
    if (!w.finished) return fail(ctx.err());
    if (t.sinkError) return fail(*t.sinkError);
    const CURLcode rc = w.rc;
    if (rc == CURLE_OK && t.sink && !t.begun && !t.beginSink()) return fail(*t.sinkError);
    if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && t.resp.truncated)) {
      t.resp.status = static_cast<int>(w.status);
      return std::move(t.resp);
    }
    if (rc == CURLE_OPERATION_TIMEDOUT) return fail(errDeadlineExceeded());
    // Sent, and the connection broke before any byte of a reply.
    const bool noReply = w.status == 0 && t.resp.headers.empty();
    if (t.sends > 0 && noReply &&
        (rc == CURLE_ABORTED_BY_CALLBACK || rc == CURLE_GOT_NOTHING || rc == CURLE_SEND_ERROR ||
         rc == CURLE_RECV_ERROR))
      return fail(errConnectionLost());
    const std::string text =
        lowerFirst(errbuf[0] ? std::string(errbuf) : std::string(api.easyStrerror(rc)));
    if (w.status != 0 && t.headersDone && (rc == CURLE_PARTIAL_FILE || rc == CURLE_RECV_ERROR)) {
      t.resp.status = static_cast<int>(w.status);
      t.resp.bodyError = Error(text);
      return std::move(t.resp);
    }
    if (rc == CURLE_COULDNT_CONNECT && w.osErrno != 0)
      return fail(Error(format("connect to %s: %s", x.url.hostname() + ":" + std::to_string(x.url.effectivePort()),
                               lowerFirst(std::generic_category().message(static_cast<int>(w.osErrno)))))
                      .withKind(ErrorKind::connect));
    return fail(Error(text).withKind(kindOf(rc)));
  }

  std::unique_ptr<Slot> take(const Curl& api) {
    {
      std::lock_guard lock(mu_);
      if (!idle_.empty()) {
        auto s = std::move(idle_.back());
        idle_.pop_back();
        return s;
      }
    }
    auto s = std::make_unique<Slot>(api);
    if (!s->ok()) return nullptr;
    return s;
  }

  void give(std::unique_ptr<Slot> s, bool reusable) {
    if (!reusable) return;
    std::lock_guard lock(mu_);
    if (idle_.size() < kMaxIdleSlots) idle_.push_back(std::move(s));
  }

  const std::string noProxy_;
  const std::string caFile_, caDir_;
  std::mutex mu_;
  std::vector<std::unique_ptr<Slot>> idle_;
};

}  // namespace

std::shared_ptr<HttpTransport> newPlatformTransport() { return std::make_shared<CurlTransport>(); }

}  // namespace navo
