// The simulator's state and its handlers for the print-agent API.
#include "hubsim.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "base/json.h"
#include "base/text.h"
#include "sim_server.h"

namespace navo {

using hubsim_detail::SimServer;

SimFault SimFault::unauthorized() {
  return {Kind::reply, 401, R"({"error": "unknown agent token"})", "application/json", {}, "401"};
}
SimFault SimFault::serverErrorHtml() {
  return {Kind::reply, 500,
          "<!DOCTYPE html>\n<html><head><title>502 Bad Gateway</title></head>"
          "<body><h1>Something went wrong</h1></body></html>\n",
          "text/html; charset=utf-8", {}, "500 html"};
}
SimFault SimFault::conflict(std::int64_t received) {
  return {Kind::reply, 409,
          format(R"({"error": "some pieces of this file are missing", "received": %d})", received),
          "application/json", {}, format("409 received %d", received)};
}
SimFault SimFault::reply(int status, std::string body, std::string contentType) {
  return {Kind::reply, status, std::move(body), std::move(contentType), {}, format("%d", status)};
}
SimFault SimFault::malformedJSON() {
  return {Kind::reply, 200, "<html>this is not JSON</html>", "application/json", {}, "malformed JSON"};
}
SimFault SimFault::truncatedJSON() {
  return {Kind::reply, 200, R"({"shop_name": "Navo Te)", "application/json", {}, "truncated JSON"};
}
SimFault SimFault::hugeBody(std::size_t bytes) {
  const std::string head = R"({"jobs": [], "padding": ")";
  const std::string tail = "\"}";
  std::string body = head;
  if (bytes > head.size() + tail.size()) body.append(bytes - head.size() - tail.size(), 'x');
  body += tail;
  return {Kind::reply, 200, std::move(body), "application/json", {}, format("huge body %d", bytes)};
}
SimFault SimFault::delay(Duration d) {
  return {Kind::delay, 0, {}, {}, d, format("delay %v", d)};
}
SimFault SimFault::drop() { return {Kind::drop, 0, {}, {}, {}, "drop"}; }
SimFault SimFault::hang() { return {Kind::hang, 0, {}, {}, {}, "hang"}; }

struct HubSim::Impl {
  struct Code {
    std::string token;
    std::int64_t agentId;
  };
  struct Armed {
    std::string path;
    SimFault fault;
    int left;
  };

  mutable std::mutex mu;
  mutable std::condition_variable changed;
  bool stopping = false;

  SimServer server;
  std::thread listener;
  int port = 0;
  bool started = false;

  std::string shopName = "Navo Test Shop";
  std::optional<PrinterRef> printer;
  std::string latestVersion = "1.2.0", downloadURL;
  std::map<std::string, Code> codes;
  std::vector<std::string> tokens;
  std::int64_t nextAgentId = 1001, nextTokenNo = 1, nextJobId = 1, nextFileId = 501;
  std::deque<SimJob> jobs;
  std::vector<Armed> faults;
  std::map<std::string, std::map<std::int64_t, std::string>> uploads;
  std::function<void(const std::string&)> log;

  std::vector<SimPairing> pairings;
  std::vector<SimHello> hellos;
  std::vector<SimResult> results;
  std::vector<SimPiece> pieces;
  std::vector<SimFile> files;
  std::vector<SimRequest> requests;

  using Handler = std::function<std::string(const httplib::Request&, httplib::Response&)>;

  Impl() {
    server.set_payload_max_length(64 * 1024 * 1024);
    route("POST", "/api/print-agent/pair", [this](auto& q, auto& r) { return pair(q, r); });
    route("POST", "/api/print-agent/hello", [this](auto& q, auto& r) { return hello(q, r); });
    route("GET", "/api/print-agent/jobs", [this](auto& q, auto& r) { return pollJobs(q, r); });
    route("POST", R"(/api/print-agent/jobs/(-?\d+))", [this](auto& q, auto& r) { return result(q, r); });
    route("PUT", R"(/api/print-agent/files/([^/]+))", [this](auto& q, auto& r) { return putPiece(q, r); });
    route("POST", "/api/print-agent/files", [this](auto& q, auto& r) { return finishFile(q, r); });
  }

  void route(const std::string& method, const std::string& pattern, Handler h) {
    auto wrapped = [this, h](const httplib::Request& q, httplib::Response& r) { serve(q, r, h); };
    if (method == "GET") server.Get(pattern, wrapped);
    if (method == "POST") server.Post(pattern, wrapped);
    if (method == "PUT") server.Put(pattern, wrapped);
  }

  std::optional<SimFault> takeFault(const std::string& path) {
    std::lock_guard lock(mu);
    for (auto it = faults.begin(); it != faults.end(); ++it) {
      const bool prefix = !it->path.empty() && it->path.back() == '*';
      const bool match = prefix ? path.compare(0, it->path.size() - 1, it->path, 0,
                                               it->path.size() - 1) == 0
                                : path == it->path;
      if (!match) continue;
      SimFault f = it->fault;
      if (--it->left <= 0) faults.erase(it);
      return f;
    }
    return std::nullopt;
  }

  // Waits for `d` or until the simulator stops; true when it stopped.
  bool pause(Duration d) {
    std::unique_lock lock(mu);
    return changed.wait_for(lock, d, [&] { return stopping; });
  }

  void serve(const httplib::Request& q, httplib::Response& r, const Handler& h) {
    std::string note, faultName;
    bool dropped = false;
    if (auto f = takeFault(q.path)) {
      faultName = f->name;
      switch (f->kind) {
        case SimFault::Kind::reply:
          r.status = f->status;
          r.set_content(f->body, f->contentType.c_str());
          break;
        case SimFault::Kind::delay:
          pause(f->wait);
          note = h(q, r);
          break;
        case SimFault::Kind::hang: {
          std::unique_lock lock(mu);
          changed.wait(lock, [&] { return stopping; });
        }
          [[fallthrough]];
        case SimFault::Kind::drop:
          SimServer::dropConnection();
          dropped = true;
          break;
      }
    } else {
      note = h(q, r);
    }
    SimRequest rec{q.method, q.target, dropped ? 0 : (r.status == -1 ? 200 : r.status), faultName};
    std::string line = format("%s %s ", rec.method, rec.target);
    line += dropped ? std::string("dropped") : format("%d", rec.status);
    if (!faultName.empty()) line += " [fault: " + faultName + "]";
    if (!note.empty()) line += " " + note;
    std::function<void(const std::string&)> sink;
    {
      std::lock_guard lock(mu);
      requests.push_back(std::move(rec));
      sink = log;
    }
    changed.notify_all();
    if (sink) sink(line);
  }

  static void send(httplib::Response& r, int status, const ordered_json& body) {
    r.status = status;
    r.set_content(dumpJSON(body), "application/json");
  }
  static std::string refuse(httplib::Response& r, int status, const std::string& error) {
    send(r, status, ordered_json{{"error", error}});
    return error;
  }

  // The token of an "Authorization: Agent <token>" header that is accepted.
  std::optional<std::string> agent(const httplib::Request& q, httplib::Response& r) {
    const std::string h = q.get_header_value("Authorization");
    const std::string prefix = "Agent ";
    if (h.compare(0, prefix.size(), prefix) == 0) {
      std::string token = h.substr(prefix.size());
      std::lock_guard lock(mu);
      if (std::find(tokens.begin(), tokens.end(), token) != tokens.end()) return token;
    }
    refuse(r, 401, "unknown agent token");
    return std::nullopt;
  }

  static std::optional<json> object(const httplib::Request& q) {
    auto v = parseJSON(q.body);
    if (!v || !v->is_object()) return std::nullopt;
    return std::move(*v);
  }

  std::string pair(const httplib::Request& q, httplib::Response& r) {
    auto body = object(q);
    if (!body) return refuse(r, 400, "the request body is not a JSON object");
    SimPairing p;
    if (!readMember(*body, "code", p.code) || !readMember(*body, "machine_name", p.machineName) ||
        !readMember(*body, "os", p.os) || !readMember(*body, "version", p.version))
      return refuse(r, 400, "the request body has a member of the wrong type");
    std::string shop;
    {
      std::lock_guard lock(mu);
      auto it = codes.find(p.code);
      if (it != codes.end()) {
        p.token = it->second.token;
        p.agentId = it->second.agentId;
        if (std::find(tokens.begin(), tokens.end(), p.token) == tokens.end())
          tokens.push_back(p.token);
        pairings.push_back(p);
        shop = shopName;
      }
    }
    if (p.token.empty())
      return refuse(r, 400, "That pairing code isn't valid. Check it and try again.");
    changed.notify_all();
    send(r, 200, ordered_json{{"agent_id", p.agentId}, {"token", p.token}, {"shop_name", shop}});
    return format("code %q -> agent %d", p.code, p.agentId);
  }

  std::string hello(const httplib::Request& q, httplib::Response& r) {
    auto token = agent(q, r);
    if (!token) return "";
    auto body = object(q);
    if (!body) return refuse(r, 400, "the request body is not a JSON object");
    SimHello h;
    h.token = *token;
    if (!readMember(*body, "machine_name", h.machineName) || !readMember(*body, "os", h.os) ||
        !readMember(*body, "version", h.version))
      return refuse(r, 400, "the request body has a member of the wrong type");
    if (auto printers = localPrintersFromJSON(body->contains("printers") ? (*body)["printers"]
                                                                         : json::array())) {
      h.printers = std::move(*printers);
    } else {
      return refuse(r, 400, "\"printers\" is not a list of printers");
    }
    ordered_json reply;
    {
      std::lock_guard lock(mu);
      hellos.push_back(h);
      reply = ordered_json{{"shop_name", shopName},
                           {"printer", toJSON(printer)},
                           {"latest_version", latestVersion},
                           {"download_url", downloadURL}};
    }
    changed.notify_all();
    send(r, 200, reply);
    return format("machine %q, %d printers", h.machineName, h.printers.size());
  }

  std::string pollJobs(const httplib::Request& q, httplib::Response& r) {
    if (!agent(q, r)) return "";
    std::int64_t wait = 0;
    if (q.has_param("wait") && !parseInt64(q.get_param_value("wait"), wait))
      return refuse(r, 400, "wait must be a number of seconds");
    wait = std::clamp<std::int64_t>(wait, 0, 60);
    std::vector<SimJob> taken;
    {
      std::unique_lock lock(mu);
      changed.wait_for(lock, std::chrono::seconds(wait), [&] { return stopping || !jobs.empty(); });
      taken.assign(jobs.begin(), jobs.end());
      jobs.clear();
    }
    ordered_json list = ordered_json::array();
    for (const auto& j : taken)
      list.push_back(ordered_json{{"id", j.id}, {"format", j.format}, {"data", j.data},
                                  {"printer", toJSON(j.printer)}});
    send(r, 200, ordered_json{{"jobs", list}});
    return taken.empty() ? "no jobs" : format("%d jobs", taken.size());
  }

  std::string result(const httplib::Request& q, httplib::Response& r) {
    auto token = agent(q, r);
    if (!token) return "";
    SimResult res;
    res.token = *token;
    if (!parseInt64(q.matches[1].str(), res.id)) return refuse(r, 404, "no such job");
    auto body = object(q);
    if (!body) return refuse(r, 400, "the request body is not a JSON object");
    if (!readMember(*body, "status", res.status) || !readMember(*body, "error", res.error))
      return refuse(r, 400, "the request body has a member of the wrong type");
    {
      std::lock_guard lock(mu);
      results.push_back(res);
    }
    changed.notify_all();
    send(r, 200, ordered_json::object());
    return res.error.empty() ? format("job %d %s", res.id, res.status)
                             : format("job %d %s: %s", res.id, res.status, res.error);
  }

  std::string putPiece(const httplib::Request& q, httplib::Response& r) {
    if (!agent(q, r)) return "";
    SimPiece p;
    p.uploadId = q.matches[1].str();
    if (!q.has_param("index") || !parseInt64(q.get_param_value("index"), p.index) || p.index < 0)
      return refuse(r, 400, "index must be a piece number");
    p.data = q.body;
    const std::size_t size = p.data.size();
    {
      std::lock_guard lock(mu);
      uploads[p.uploadId][p.index] = p.data;
      pieces.push_back(std::move(p));
    }
    changed.notify_all();
    send(r, 200, ordered_json::object());
    return format("%d bytes", size);
  }

  std::string finishFile(const httplib::Request& q, httplib::Response& r) {
    if (!agent(q, r)) return "";
    auto body = object(q);
    if (!body) return refuse(r, 400, "the request body is not a JSON object");
    SimFile f;
    if (!readMember(*body, "upload_id", f.uploadId) || !readMember(*body, "chunks", f.chunks) ||
        !readMember(*body, "name", f.name))
      return refuse(r, 400, "the request body has a member of the wrong type");
    if (f.uploadId.empty() || f.chunks < 1) return refuse(r, 400, "upload_id and chunks are required");
    std::int64_t received = 0;
    {
      std::lock_guard lock(mu);
      const auto& have = uploads[f.uploadId];
      while (received < f.chunks && have.count(received)) ++received;
      if (received == f.chunks) {
        for (std::int64_t i = 0; i < f.chunks; ++i) f.data += have.at(i);
        for (const auto& earlier : files) {
          if (!earlier.duplicate && earlier.data == f.data) {
            f.id = earlier.id;
            f.duplicate = true;
            break;
          }
        }
        if (!f.duplicate) f.id = nextFileId++;
        uploads.erase(f.uploadId);
        files.push_back(f);
      }
    }
    if (received < f.chunks) {
      send(r, 409, ordered_json{{"error", "some pieces of this file are missing"},
                                {"received", received}});
      return format("%q: %d of %d pieces", f.name, received, f.chunks);
    }
    changed.notify_all();
    send(r, 200, ordered_json{{"id", f.id}, {"duplicate", f.duplicate}, {"received", f.chunks}});
    return format("%q as file %d%s", f.name, f.id, f.duplicate ? ", a duplicate" : "");
  }

  template <typename T>
  std::vector<T> waitFor(const std::vector<T>& list, std::size_t n, Duration timeout) const {
    std::unique_lock lock(mu);
    changed.wait_for(lock, timeout, [&] { return list.size() >= n; });
    return list;
  }
};

HubSim::HubSim() : impl_(std::make_unique<Impl>()) {}
HubSim::~HubSim() { stop(); }

Result<std::string> HubSim::start(int port) {
  Impl& s = *impl_;
  if (s.started) return fail("the hub simulator is already running");
  {
    std::lock_guard lock(s.mu);
    s.stopping = false;
  }
  s.server.resume();
  int bound = port;
  if (port == 0) {
    bound = s.server.bind_to_any_port("127.0.0.1");
    if (bound < 0) return fail("couldn't listen on 127.0.0.1");
  } else if (!s.server.bind_to_port("127.0.0.1", port)) {
    return failf("couldn't listen on 127.0.0.1:%d", port);
  }
  s.port = bound;
  s.started = true;
  auto exited = std::make_shared<std::atomic<bool>>(false);
  s.listener = std::thread([&s, exited] {
    s.server.listen_after_bind();
    *exited = true;
  });
  // stop() must not run before the server counts as running, or it would
  // not end the accept loop.
  while (!s.server.is_running() && !*exited) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return baseURL();
}

void HubSim::stop() {
  Impl& s = *impl_;
  if (!s.started) return;
  {
    std::lock_guard lock(s.mu);
    s.stopping = true;
  }
  s.changed.notify_all();
  s.server.beginStop();
  s.server.stop();
  if (s.listener.joinable()) s.listener.join();
  s.started = false;
}

std::string HubSim::baseURL() const { return format("http://127.0.0.1:%d", impl_->port); }
int HubSim::port() const { return impl_->port; }

void HubSim::addPairingCode(const std::string& code, const std::string& token, std::int64_t agentId) {
  std::lock_guard lock(impl_->mu);
  Impl::Code c{token, agentId};
  if (c.token.empty()) c.token = format("sim-token-%d", impl_->nextTokenNo++);
  if (c.agentId == 0) c.agentId = impl_->nextAgentId++;
  impl_->codes[code] = c;
}

void HubSim::acceptToken(const std::string& token) {
  std::lock_guard lock(impl_->mu);
  auto& t = impl_->tokens;
  if (std::find(t.begin(), t.end(), token) == t.end()) t.push_back(token);
}

void HubSim::revokeToken(const std::string& token) {
  std::lock_guard lock(impl_->mu);
  std::erase(impl_->tokens, token);
}

void HubSim::setShopName(const std::string& name) {
  std::lock_guard lock(impl_->mu);
  impl_->shopName = name;
}

void HubSim::setPrinter(std::optional<PrinterRef> printer) {
  std::lock_guard lock(impl_->mu);
  impl_->printer = std::move(printer);
}

void HubSim::setLatestVersion(const std::string& version, const std::string& downloadURL) {
  std::lock_guard lock(impl_->mu);
  impl_->latestVersion = version;
  impl_->downloadURL = downloadURL;
}

std::int64_t HubSim::queueJob(SimJob job) {
  std::int64_t id;
  {
    std::lock_guard lock(impl_->mu);
    if (job.id == 0) job.id = impl_->nextJobId;
    impl_->nextJobId = std::max(impl_->nextJobId, job.id + 1);
    id = job.id;
    impl_->jobs.push_back(std::move(job));
  }
  impl_->changed.notify_all();
  return id;
}

std::size_t HubSim::queuedJobs() const {
  std::lock_guard lock(impl_->mu);
  return impl_->jobs.size();
}

void HubSim::injectFault(const std::string& path, SimFault fault, int times) {
  if (times <= 0) return;
  std::lock_guard lock(impl_->mu);
  impl_->faults.push_back({path, std::move(fault), times});
}

void HubSim::clearFaults() {
  std::lock_guard lock(impl_->mu);
  impl_->faults.clear();
}

std::vector<SimHello> HubSim::hellos() const {
  std::lock_guard lock(impl_->mu);
  return impl_->hellos;
}
std::vector<SimHello> HubSim::waitForHellos(std::size_t n, Duration timeout) const {
  return impl_->waitFor(impl_->hellos, n, timeout);
}

std::vector<SimResult> HubSim::results() const {
  std::lock_guard lock(impl_->mu);
  return impl_->results;
}
std::vector<SimResult> HubSim::waitForResults(std::size_t n, Duration timeout) const {
  return impl_->waitFor(impl_->results, n, timeout);
}

std::vector<SimPiece> HubSim::pieces() const {
  std::lock_guard lock(impl_->mu);
  return impl_->pieces;
}
std::vector<SimPiece> HubSim::waitForPieces(std::size_t n, Duration timeout) const {
  return impl_->waitFor(impl_->pieces, n, timeout);
}

std::vector<SimFile> HubSim::files() const {
  std::lock_guard lock(impl_->mu);
  return impl_->files;
}
std::vector<SimFile> HubSim::waitForFiles(std::size_t n, Duration timeout) const {
  return impl_->waitFor(impl_->files, n, timeout);
}

std::vector<SimRequest> HubSim::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->requests;
}
std::vector<SimRequest> HubSim::waitForRequests(std::size_t n, Duration timeout) const {
  return impl_->waitFor(impl_->requests, n, timeout);
}

std::vector<SimPairing> HubSim::pairings() const {
  std::lock_guard lock(impl_->mu);
  return impl_->pairings;
}

void HubSim::setRequestLog(std::function<void(const std::string& line)> log) {
  std::lock_guard lock(impl_->mu);
  impl_->log = std::move(log);
}

}  // namespace navo
