// The HTTP transport on Linux: libcurl (OpenSSL, the system's CA store,
// proxies from the environment).
//
// Each exchange runs on the caller's thread in a multi handle of its own so
// that a cancel can wake the wait at once (curl_multi_wakeup from the
// context's hook). Finished (multi, easy) pairs go back to a small pool; the
// multi handle keeps the connection cache, so connections are reused.
#include <curl/curl.h>

#include <mutex>
#include <system_error>
#include <vector>

#include "base/format.h"
#include "base/http_backend.h"
#include "base/process.h"
#include "base/text.h"

namespace navo {
namespace {

constexpr std::size_t kMaxIdleSlots = 8;

struct Slot {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  Slot() : multi(curl_multi_init()), easy(curl_easy_init()) {}
  ~Slot() {
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
  }
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
  bool ok() const { return multi && easy; }
};

struct CurlList {
  curl_slist* list = nullptr;
  ~CurlList() { curl_slist_free_all(list); }
  bool add(const std::string& line) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (!next) return false;
    list = next;
    return true;
  }
};

struct Transfer {
  HttpResponse resp;
  std::size_t maxBody = 0;
  bool headersDone = false;  // the blank line after the headers came
};

size_t onBody(char* p, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t len = size * n;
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
  } else if (line.empty()) {
    t->headersDone = true;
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
  CurlTransport() : noProxy_(noProxyList()) {}

  Result<HttpResponse> roundTrip(const Context& ctx, const HttpExchange& x) override {
    auto slot = take();
    if (!slot) return fail("couldn't start a libcurl transfer");
    CURL* easy = slot->easy;
    CURLM* multi = slot->multi;
    curl_easy_reset(easy);

    Transfer t;
    t.maxBody = x.maxBody;
    char errbuf[CURL_ERROR_SIZE] = {};
    const std::string url = x.url.toString(false);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(x.deadline - Clock::now());
    const long limitMs = static_cast<long>(std::max<std::int64_t>(1, left.count()));

    CurlList headers;
    bool ok = true;
    for (const auto& [k, v] : x.headers)
      ok = ok && headers.add(v.empty() ? k + ";" : k + ": " + v);
    // No header the caller didn't ask for: no Expect pause before a body,
    // no form content type, no Accept.
    if (!hasHeader(x.headers, "Expect")) ok = ok && headers.add("Expect:");
    if (!hasHeader(x.headers, "Accept")) ok = ok && headers.add("Accept:");
    if (x.body && !hasHeader(x.headers, "Content-Type")) ok = ok && headers.add("Content-Type:");
    if (!ok) return fail("out of memory for request headers");

    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_NOPROXY, noProxy_.c_str());
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, limitMs);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, limitMs);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list);
    if (x.method == "HEAD") {
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (x.body) {
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(x.body->size()));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, x.body->data());
      if (x.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, x.method.c_str());
    } else if (x.method != "GET") {
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, x.method.c_str());
    }

    if (curl_multi_add_handle(multi, easy) != CURLM_OK) return fail("couldn't start a libcurl transfer");
    bool finished = false;
    bool broken = false;
    CURLcode rc = CURLE_OK;
    {
      CancelHook wake = ctx.onCancel([multi] { curl_multi_wakeup(multi); });
      for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
          broken = true;
          break;
        }
        int queued = 0;
        while (CURLMsg* m = curl_multi_info_read(multi, &queued)) {
          if (m->msg == CURLMSG_DONE && m->easy_handle == easy) {
            rc = m->data.result;
            finished = true;
          }
        }
        if (finished || ctx.done()) break;
        if (curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) {
          broken = true;
          break;
        }
      }
    }  // the hook is gone before the slot can serve another request
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    long osErrno = 0;
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osErrno);
    curl_multi_remove_handle(multi, easy);
    give(std::move(slot), !broken);

    if (broken) return fail("libcurl's transfer loop failed");
    if (!finished) return fail(ctx.err());
    if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && t.resp.truncated)) {
      t.resp.status = static_cast<int>(status);
      return std::move(t.resp);
    }
    if (rc == CURLE_OPERATION_TIMEDOUT) return fail(errDeadlineExceeded());
    const std::string text =
        lowerFirst(errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc)));
    if (status != 0 && t.headersDone && (rc == CURLE_PARTIAL_FILE || rc == CURLE_RECV_ERROR)) {
      t.resp.status = static_cast<int>(status);
      t.resp.bodyError = Error(text);
      return std::move(t.resp);
    }
    if (rc == CURLE_COULDNT_CONNECT && osErrno != 0)
      return failf("connect to %s: %s", x.url.hostname() + ":" + std::to_string(x.url.effectivePort()),
                   lowerFirst(std::generic_category().message(static_cast<int>(osErrno))));
    return fail(text);
  }

 private:
  std::unique_ptr<Slot> take() {
    {
      std::lock_guard lock(mu_);
      if (!idle_.empty()) {
        auto s = std::move(idle_.back());
        idle_.pop_back();
        return s;
      }
    }
    auto s = std::make_unique<Slot>();
    if (!s->ok()) return nullptr;
    return s;
  }

  void give(std::unique_ptr<Slot> s, bool reusable) {
    if (!reusable) return;
    std::lock_guard lock(mu_);
    if (idle_.size() < kMaxIdleSlots) idle_.push_back(std::move(s));
  }

  const std::string noProxy_;
  std::mutex mu_;
  std::vector<std::unique_ptr<Slot>> idle_;
};

}  // namespace

std::shared_ptr<HttpTransport> newPlatformTransport() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  return std::make_shared<CurlTransport>();
}

}  // namespace navo
