// The local page's server: the guard, the route table and the routes.
#include "ui/web.h"

#include <chrono>
#include <mutex>
#include <sstream>
#include <thread>

#include "base/text.h"
#include "base/thread.h"
#include "base/version.h"
#include "net/tcp.h"
#include "settings/logging.h"
#include "ui/peer.h"

namespace navo {
namespace {

using httplib::Request;
using httplib::Response;

constexpr const char* kBadRequest = "bad request";
constexpr std::size_t kPairLimit = 4096, kWatchLimit = 1024, kStickerLimit = 2048;
constexpr auto kPairLimitTime = std::chrono::seconds(30);

void plain(Response& res, int status, const std::string& body) {
  res.status = status;
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_content(body, "text/plain; charset=utf-8");
}

void writeError(Response& res, int status, const std::string& text) {
  ordered_json o = ordered_json::object();
  o["error"] = text;
  writeJSON(res, status, o);
}

void writeOK(Response& res) {
  ordered_json o = ordered_json::object();
  o["ok"] = true;
  writeJSON(res, 200, o);
}

// The body as one JSON object (null reads as an empty one). Only the first
// value counts; what follows it is not looked at.
Result<ordered_json> readObject(const Request& req, std::size_t limit) {
  const std::string body = TRY(httpServer::readBody(req, limit));
  std::istringstream in(body);
  ordered_json v;
  try {
    in >> v;
  } catch (const std::exception&) {
    return fail(kBadRequest);
  }
  if (v.is_null()) return ordered_json::object();
  if (!v.is_object()) return fail(kBadRequest);
  return v;
}

// Each member whose name matches `key` without regard to case sets `out`,
// the later one winning; null leaves it as it is; another type is an error.
template <typename T>
Result<> field(const ordered_json& obj, std::string_view key, T& out) {
  for (const auto& item : obj.items()) {
    const ordered_json& value = item.value();
    if (toLowerASCII(item.key()) != key || value.is_null()) continue;
    if constexpr (std::is_same_v<T, std::string>) {
      if (!value.is_string()) return fail(kBadRequest);
      out = value.get<std::string>();
    } else if constexpr (std::is_same_v<T, bool>) {
      if (!value.is_boolean()) return fail(kBadRequest);
      out = value.get<bool>();
    } else {
      if (value.is_number_integer()) {
        out = value.get<std::int64_t>();
      } else if (value.is_number_unsigned() && value.get<std::uint64_t>() <= INT64_MAX) {
        out = static_cast<std::int64_t>(value.get<std::uint64_t>());
      } else {
        return fail(kBadRequest);
      }
    }
  }
  return {};
}

// True once a minute at most for each `last`: refusals are logged, but a
// stream of them must not fill the log.
bool dueOncePerMinute(std::optional<std::chrono::steady_clock::time_point>& last) {
  static std::mutex mu;
  std::lock_guard lock(mu);
  const auto now = std::chrono::steady_clock::now();
  if (last && now - *last < std::chrono::minutes(1)) return false;
  last = now;
  return true;
}

// A connection from another user's program, or one whose owner can't be
// read (most often because its far end is already gone: a reset leaves the
// request in our queue but no peer to look up), is closed unread, and said
// so in the log at most once a minute. Only a system that can't name owners
// at all lets connections in, and that is logged once.
bool admitLocalPeer(socket_t sock) {
  const PeerOwner owner = connectionOwner(static_cast<std::intptr_t>(sock));
  switch (owner.kind) {
    case PeerOwner::self:
      return true;
    case PeerOwner::other: {
      static std::optional<std::chrono::steady_clock::time_point> last;
      if (dueOncePerMinute(last))
        logf("local page: refused a connection from another user of this PC (%s)", owner.detail);
      return false;
    }
    case PeerOwner::unknown: {
      static std::optional<std::chrono::steady_clock::time_point> last;
      if (dueOncePerMinute(last))
        logf("local page: refused a connection whose program can't be told (%s)", owner.detail);
      return false;
    }
    case PeerOwner::untold:
      break;
  }
  static std::once_flag once;
  std::call_once(once, [&] { logf("local page: can't tell whose program connected (%s); letting it in", owner.detail); });
  return true;
}

}  // namespace

struct webServer::Route {
  const char* method;
  const char* path;
  void (webServer::*serve)(const Request&, Response&);
};

const webServer::Route webServer::kRoutes[] = {
    {"GET", "/", &webServer::root},
    {"GET", "/api/status", &webServer::status},
    {"POST", "/api/pair", &webServer::pair},
    {"POST", "/api/unpair", &webServer::unpair},
    {"POST", "/api/watch", &webServer::watch},
    {"GET", "/api/sticker-printer", &webServer::stickerStatus},
    {"POST", "/api/sticker-printer", &webServer::setSticker},
    {"POST", "/api/sticker-printer/test", &webServer::testSticker},
    {"POST", "/api/uninstall", &webServer::uninstall},
    {"POST", "/quit", &webServer::quitRoute},
    {"GET", "/favicon.ico", &webServer::favicon},
    {"GET", "/api/diagnostics", &webServer::diagnostics},
    {"OPTIONS", "/api/diagnostics", &webServer::refusePreflight},
    {"POST", "/api/open-folder", &webServer::openFolderRoute},
};

void writeJSON(Response& res, int status, const ordered_json& value) {
  res.status = status;
  res.set_content(dumpJSON(value) + "\n", "application/json");
}

webServer::webServer(Agent& agent, int port, std::string dataDir, std::function<void()> quit, WebDeps deps)
    : agent_(agent), port_(port), dataDir_(std::move(dataDir)), quit_(std::move(quit)), deps_(std::move(deps)) {
  for (const char* f : {"127.0.0.1:%d", "localhost:%d"}) {
    allowedHost_.insert(format(f, port_));
    allowedOrig_.insert("http://" + format(f, port_));
  }
}

std::unique_ptr<webServer> newWebServer(Agent& agent, int port, std::string dataDir,
                                        std::function<void()> quit, WebDeps deps) {
  return std::make_unique<webServer>(agent, port, std::move(dataDir), std::move(quit), std::move(deps));
}

httplib::Server::HandlerWithResponse webServer::handler() {
  return [this](const Request& req, Response& res) {
    if (guard(req, res)) route(req, res);
    return httplib::Server::HandlerResponse::Handled;
  };
}

bool webServer::guard(const Request& req, Response& res) const {
  const auto forbid = [&] {
    plain(res, 403, "forbidden\n");
    return false;
  };
  if (!allowedHost_.contains(req.get_header_value("Host"))) return forbid();
  if (req.method != "GET" && req.method != "HEAD") {
    const std::string origin = req.get_header_value("Origin");
    const bool ownPage = allowedOrig_.contains(origin);
    const bool otherCopy = origin.empty() && req.path == "/quit" && req.has_header("X-NavoPrint") &&
                           req.get_header_value("X-NavoPrint") == kQuitMarker;
    if (!ownPage && !otherCopy) return forbid();
  }
  res.set_header("Cache-Control", "no-store");
  res.set_header("X-Frame-Options", "DENY");
  res.set_header("Content-Security-Policy",
                 "default-src 'self'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; "
                 "frame-ancestors 'none'");
  return true;
}

void webServer::route(const Request& req, Response& res) {
  const std::string& method = req.method == "HEAD" ? std::string("GET") : req.method;
  std::string allow;
  for (const Route& r : kRoutes) {
    if (req.path != r.path) continue;
    if (method == r.method) return (this->*r.serve)(req, res);
    const std::string listed = std::string(r.method) == "GET" ? "GET, HEAD" : r.method;
    allow = allow.empty() ? listed : allow + ", " + listed;
  }
  if (allow.empty()) return plain(res, 404, "404 page not found\n");
  res.set_header("Allow", allow);
  plain(res, 405, "Method Not Allowed\n");
}

void writeFailure(Response& res, int status, const Error& e) {
  ordered_json o = ordered_json::object();
  o["error"] = e.message();
  if (const std::string kind = errorKindName(e); !kind.empty()) o["kind"] = kind;
  if (e.httpStatus() != 0) o["status"] = e.httpStatus();
  writeJSON(res, status, o);
}

void webServer::root(const Request& req, Response& res) {
  const bool pairing = req.has_param("pair") && req.get_param_value("pair") == "1";
  res.status = 200;
  res.set_content(page(pairing), "text/html; charset=utf-8");
}

std::string webServer::page(bool pairing) {
  const navo::Status s = agent_.Status();
  if (pairing || s.Paired || !s.UnpairedNote.empty()) return std::string(pageText());
  return withoutPairing(pageText());
}

std::string withoutPairing(std::string_view page) {
  constexpr std::string_view open = "<!--pairing-->", close = "<!--/pairing-->";
  const auto from = page.find(open);
  const auto to = page.find(close);
  if (from == std::string_view::npos || to == std::string_view::npos || to < from) return std::string(page);
  return std::string(page.substr(0, from)).append(page.substr(to + close.size()));
}

void webServer::status(const Request&, Response& res) { writeJSON(res, 200, toJSON(agent_.Status())); }

void webServer::pair(const Request& req, Response& res) {
  std::string base, code;
  auto body = readObject(req, kPairLimit);
  if (!body || !field(*body, "base", base) || !field(*body, "code", code)) return writeError(res, 400, kBadRequest);
  // The pairing ends with the request: when the browser goes away (also
  // before the pairing began), or after the time limit.
  const auto gone = httpServer::clientGoneProbe();
  if (gone()) return httpServer::dropConnection();
  auto [ctx, cancel] = Context::withTimeout(Context::background(), kPairLimitTime);
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  std::thread watcher([&, ctx = ctx, cancel = cancel] {
    std::unique_lock lock(mu);
    while (!done && !ctx.done()) {
      if (cv.wait_for(lock, std::chrono::milliseconds(100), [&] { return done; })) break;
      if (gone()) cancel();
    }
  });
  auto paired = agent_.Pair(ctx, base, code);
  {
    std::lock_guard lock(mu);
    done = true;
  }
  cv.notify_all();
  watcher.join();
  cancel();
  if (!paired) return writeFailure(res, 400, paired.error());
  writeJSON(res, 200, toJSON(agent_.Status()));
}

void webServer::unpair(const Request&, Response& res) {
  agent_.Unpair(kUserUnpairedNote);
  writeJSON(res, 200, toJSON(agent_.Status()));
}

void webServer::watch(const Request& req, Response& res) {
  bool on = false;
  auto body = readObject(req, kWatchLimit);
  if (!body || !field(*body, "on", on)) return writeError(res, 400, kBadRequest);
  auto set = agent_.SetWatch(on);
  if (!set) return writeError(res, 500, set.error().message());
  writeJSON(res, 200, toJSON(agent_.Status()));
}

void webServer::stickerStatus(const Request&, Response& res) { writeJSON(res, 200, toJSON(agent_.StickerStatus())); }

void webServer::setSticker(const Request& req, Response& res) {
  stickerPrinterReq choice;
  auto body = readObject(req, kStickerLimit);
  if (!body || !field(*body, "kind", choice.Kind) || !field(*body, "name", choice.Name) ||
      !field(*body, "host", choice.Host) || !field(*body, "port", choice.Port))
    return writeError(res, 400, kBadRequest);
  auto saved = agent_.SetStickerPrinter(choice);
  if (!saved) return writeError(res, 400, saved.error().message());
  writeJSON(res, 200, toJSON(*saved));
}

void webServer::testSticker(const Request&, Response& res) {
  auto printed = agent_.PrintTestSticker();
  if (!printed) return writeFailure(res, 400, printed.error());
  writeOK(res);
}

void webServer::uninstall(const Request&, Response& res) {
  auto removed = deps_.uninstall ? deps_.uninstall(dataDir_)
                                 : Result<std::string>(fail("uninstalling isn't available in this build"));
  if (!removed) return writeError(res, 500, removed.error().message());
  logf("uninstall requested from the local page");
  ordered_json o = ordered_json::object();
  o["ok"] = true;
  if (!removed->empty()) o["note"] = *removed;
  writeJSON(res, 200, o);
  quitSoon(300);
}

void webServer::quitRoute(const Request&, Response& res) {
  logf("quit requested");
  writeOK(res);
  quitSoon(200);
}

// Lets the reply reach the browser before the program stops.
void webServer::quitSoon(int delayMs) {
  const bool started = startDetachedThread([quit = quit_, delayMs] {
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    quit();
  });
  if (!started) quit_();  // at once, then: the reply may not get out
}

Result<std::unique_ptr<httpServer>> listenLocal(int port) {
  httpServer::Limits limits;
  limits.header = std::chrono::seconds(10);
  auto server = std::make_unique<httpServer>(limits);
  server->setAdmission(admitLocalPeer);
  server->setNote([](const std::string& what) { logf("local page: %s", what); });
  const int bound = TRY(server->listenOn("127.0.0.1", port));
  prepareOwnerLookups(bound);
  return server;
}

bool portInUse(int port) {
  return TcpConn::dial(Context::background(), "127.0.0.1", port, std::chrono::milliseconds(500)).has_value();
}

}  // namespace navo
