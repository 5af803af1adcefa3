// The local page's Help routes: its icon, the support text and opening the
// agent's folders in the file manager.
#include <sstream>

#include "base/files.h"
#include "settings/logging.h"
#include "ui/desktop.h"
#include "ui/diagnostics.h"
#include "ui/icon.h"
#include "ui/web.h"

namespace navo {
namespace {

using httplib::Request;
using httplib::Response;

constexpr std::size_t kLogLines = 200;
constexpr std::size_t kOpenLimit = 1024;
// The log is capped at 1 MiB; its tail is all that is read.
constexpr std::size_t kLogTailBytes = 256 * 1024;

void refuse(Response& res) {
  res.status = 403;
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_content("forbidden\n", "text/plain; charset=utf-8");
}

// Only the page itself may read the support text. A same-origin GET carries
// no Origin, so what tells the page apart is the header its fetch sets,
// which another site's page can send only after a preflight (never
// answered); a fetch the browser marks as coming from elsewhere is refused
// even so.
bool fromOwnPage(const Request& req, const std::set<std::string>& ownOrigins) {
  if (req.get_header_value(kPageHeader) != "1") return false;
  if (req.has_header("Origin") && !ownOrigins.contains(req.get_header_value("Origin"))) return false;
  const std::string site = req.get_header_value("Sec-Fetch-Site");
  return site.empty() || site == "same-origin";
}

std::string readLogTail(const std::string& path) {
  auto text = readFile(path);
  if (!text) return isNotFound(text.error()) ? "" : "(the log can't be read: " + text.error().message() + ")\n";
  std::string_view t = *text;
  if (t.size() > kLogTailBytes) t = t.substr(t.size() - kLogTailBytes);
  return lastLines(t, kLogLines);
}

}  // namespace

void webServer::favicon(const Request&, Response& res) {
  // The tray's drawing with its "connected" dot.
  static const std::string icon = makeIcon(0x1e, 0x8e, 0x5a, 0xff);
  res.status = 200;
  res.set_header("Cache-Control", "max-age=86400");
  res.set_content(icon, "image/x-icon");
}

void webServer::diagnostics(const Request& req, Response& res) {
  if (!fromOwnPage(req, allowedOrig_)) return refuse(res);
  DiagnosticsInput in;
  in.status = agent_.Status();
  in.sticker = agent_.StickerStatus();
  in.jobs = agent_.JobHistory();
  in.logTail = readLogTail(joinPath(dataDir_, "navo-print.log"));
  in.secrets = {agent_.settings().Get().Token};
  res.status = 200;
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_content(diagnosticsText(in), "text/plain; charset=utf-8");
}

void webServer::refusePreflight(const Request&, Response& res) { refuse(res); }

void webServer::openFolderRoute(const Request& req, Response& res) {
  auto body = httpServer::readBody(req, kOpenLimit);
  std::string which;
  try {
    const ordered_json v = ordered_json::parse(body ? *body : std::string("null"));
    if (v.is_object() && v.contains("folder") && v["folder"].is_string()) which = v["folder"].get<std::string>();
  } catch (const std::exception&) {
  }
  std::string dir;
  if (which == "data") dir = dataDir_;
  else if (which == "sent") dir = joinPath(agent_.watchDir(), "Sent");
  else if (which == "failed") dir = joinPath(agent_.watchDir(), "Failed");
  else return writeFailure(res, 400, Error("bad request"));
  auto exists = pathExists(dir);
  if (!exists || !*exists) {
    const char* empty = which == "sent"     ? "Nothing has been sent yet, so there is no Sent folder."
                        : which == "failed" ? "Nothing has failed, so there is no Failed folder."
                                            : "The data folder is missing.";
    return writeFailure(res, 404, Error(empty));
  }
  if (auto opened = openFolder(dir); !opened) return writeFailure(res, 500, opened.error());
  logf("local page: opened %s", dir);
  ordered_json o = ordered_json::object();
  o["ok"] = true;
  o["dir"] = dir;
  writeJSON(res, 200, o);
}

}  // namespace navo
