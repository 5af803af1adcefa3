// The local page's web server: the status page and its small JSON API on
// 127.0.0.1 only, behind a guard that admits only requests addressed to this
// server by name and, for anything that changes something, sent by the page
// itself (or, for /quit, by another copy of the program).
//
// Every request runs on its connection's own thread; the routes keep no state
// and rely on the Agent's and the settings' locks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "agent/agent.h"
#include "base/json.h"
#include "base/result.h"
#include "net/http_server.h"

namespace navo {

// What the server reaches beyond the Agent; the entry fills it in.
struct WebDeps {
  // Removes the program and its data folder (started, not finished); the
  // note for the user about what still runs from there, or "".
  std::function<Result<std::string>(const std::string& dataDir)> uninstall;
};

class webServer {
 public:
  webServer(Agent& agent, int port, std::string dataDir, std::function<void()> quit, WebDeps deps);

  // The guard wrapped round the route table, for every request of the
  // server; it answers them all itself.
  httplib::Server::HandlerWithResponse handler();

  // The page; without `pairing` and while nothing calls for it (unpaired,
  // no note), the pairing section is left out.
  std::string page(bool pairing);

 private:
  struct Route;
  static const Route kRoutes[];

  bool guard(const httplib::Request& req, httplib::Response& res) const;
  void route(const httplib::Request& req, httplib::Response& res);

  void root(const httplib::Request& req, httplib::Response& res);
  void status(const httplib::Request& req, httplib::Response& res);
  void pair(const httplib::Request& req, httplib::Response& res);
  void unpair(const httplib::Request& req, httplib::Response& res);
  void watch(const httplib::Request& req, httplib::Response& res);
  void stickerStatus(const httplib::Request& req, httplib::Response& res);
  void setSticker(const httplib::Request& req, httplib::Response& res);
  void testSticker(const httplib::Request& req, httplib::Response& res);
  void uninstall(const httplib::Request& req, httplib::Response& res);
  void quitRoute(const httplib::Request& req, httplib::Response& res);
  // The Help card's routes (web_help.cpp).
  void favicon(const httplib::Request& req, httplib::Response& res);
  void diagnostics(const httplib::Request& req, httplib::Response& res);
  void refusePreflight(const httplib::Request& req, httplib::Response& res);
  void openFolderRoute(const httplib::Request& req, httplib::Response& res);
  void quitSoon(int delayMs);

  Agent& agent_;
  int port_;
  std::string dataDir_;
  std::function<void()> quit_;
  WebDeps deps_;
  std::set<std::string> allowedHost_;
  std::set<std::string> allowedOrig_;
};

std::unique_ptr<webServer> newWebServer(Agent& agent, int port, std::string dataDir,
                                        std::function<void()> quit, WebDeps deps);

// Sets "Content-Type" to "application/json", the status, and the value's
// JSON with one line end as the body.
void writeJSON(httplib::Response& res, int status, const ordered_json& value);

// {"error": message} with, when the error has one, its "kind"
// (errorKindName) and "status" (an HTTP status): the page leads with plain
// words chosen by the kind.
void writeFailure(httplib::Response& res, int status, const Error& e);

// The header the page's own fetch of the support text carries. Another
// site's page can't send it without a preflight, which is refused.
inline constexpr const char* kPageHeader = "X-NavoPrint-Page";

// The server of the local page, listening on 127.0.0.1:port (port 0: a free
// one) and not yet serving: a 10-second limit for a request's headers,
// connections only from this user's own programs.
Result<std::unique_ptr<httpServer>> listenLocal(int port);

// Whether something accepts a connection on 127.0.0.1:port within 500 ms.
bool portInUse(int port);

// The page text as built into the program.
std::string_view pageText();

// The page without its pairing section: from the first "<!--pairing-->" to
// the end of the first "<!--/pairing-->". Unchanged when either is missing
// or they stand the wrong way round.
std::string withoutPairing(std::string_view page);

}  // namespace navo
