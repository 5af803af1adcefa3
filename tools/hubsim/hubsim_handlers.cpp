// The simulator's answers to the print-agent API, and its injected faults.
#include <algorithm>

#include "base/text.h"
#include "hubsim_impl.h"

namespace navo {

using hubsim_detail::SimServer;

HubSim::Impl::Impl() {
  server.set_payload_max_length(64 * 1024 * 1024);
  route("POST", "/api/print-agent/pair", [this](auto& q, auto& r) { return pair(q, r); });
  route("POST", "/api/print-agent/hello", [this](auto& q, auto& r) { return hello(q, r); });
  route("GET", "/api/print-agent/jobs", [this](auto& q, auto& r) { return pollJobs(q, r); });
  route("POST", R"(/api/print-agent/jobs/(-?\d+))", [this](auto& q, auto& r) { return result(q, r); });
  route("PUT", R"(/api/print-agent/files/([^/]+))", [this](auto& q, auto& r) { return putPiece(q, r); });
  route("POST", "/api/print-agent/files", [this](auto& q, auto& r) { return finishFile(q, r); });
}

void HubSim::Impl::route(const std::string& method, const std::string& pattern, Handler h) {
  auto wrapped = [this, h](const httplib::Request& q, httplib::Response& r) { serve(q, r, h); };
  if (method == "GET") server.Get(pattern, wrapped);
  if (method == "POST") server.Post(pattern, wrapped);
  if (method == "PUT") server.Put(pattern, wrapped);
}

namespace {

// A path pattern: exact, or a prefix when it ends in "*".
bool matches(const std::string& pattern, const std::string& path) {
  if (!pattern.empty() && pattern.back() == '*')
    return path.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
  return path == pattern;
}

}  // namespace

std::optional<SimFault> HubSim::Impl::takeFault(const std::string& path) {
  std::lock_guard lock(mu);
  for (auto it = faults.begin(); it != faults.end(); ++it) {
    if (!matches(it->path, path)) continue;
    SimFault f = it->fault;
    if (--it->left <= 0) faults.erase(it);
    return f;
  }
  for (auto& c : chances) {
    if (!matches(c.path, path)) continue;
    if (std::uniform_real_distribution<double>(0, 1)(c.draw) >= c.share) continue;
    return c.choices[std::uniform_int_distribution<std::size_t>(0, c.choices.size() - 1)(c.draw)];
  }
  return std::nullopt;
}

bool HubSim::Impl::pause(Duration d) {
  std::unique_lock lock(mu);
  return changed.wait_for(lock, d, [&] { return stopping; });
}

void HubSim::Impl::serve(const httplib::Request& q, httplib::Response& r, const Handler& h) {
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
        dropped = true;
        break;
      case SimFault::Kind::dropReply:
        note = h(q, r);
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
    grew(requests);
    sink = log;
  }
  if (sink) sink(line);
  // Only now: the client hears of the drop at once and may look at the
  // records straight away, so they must already hold this request.
  if (dropped) SimServer::dropConnection();
}

void HubSim::Impl::send(httplib::Response& r, int status, const ordered_json& body) {
  r.status = status;
  r.set_content(dumpJSON(body), "application/json");
}

std::string HubSim::Impl::refuse(httplib::Response& r, int status, const std::string& error) {
  send(r, status, ordered_json{{"error", error}});
  return error;
}

std::optional<std::string> HubSim::Impl::agent(const httplib::Request& q, httplib::Response& r) {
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

std::optional<json> HubSim::Impl::object(const httplib::Request& q) {
  auto v = parseJSON(q.body);
  if (!v || !v->is_object()) return std::nullopt;
  return std::move(*v);
}

std::string HubSim::Impl::pair(const httplib::Request& q, httplib::Response& r) {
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

std::string HubSim::Impl::hello(const httplib::Request& q, httplib::Response& r) {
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
    // A hello starts a session: what the last one took and never reported
    // goes out again, first.
    for (auto it = handedOut.rbegin(); it != handedOut.rend(); ++it) jobs.push_front(it->second);
    if (!handedOut.empty()) changed.notify_all();  // a held poll takes them
    handedOut.clear();
    grew(hellos);
    reply = ordered_json{{"shop_name", shopName},
                         {"printer", toJSON(printer)},
                         {"latest_version", latestVersion},
                         {"download_url", downloadURL}};
  }
  send(r, 200, reply);
  return format("machine %q, %d printers", h.machineName, h.printers.size());
}

std::string HubSim::Impl::pollJobs(const httplib::Request& q, httplib::Response& r) {
  if (!agent(q, r)) return "";
  std::int64_t wait = 0;
  if (q.has_param("wait") && !parseInt64(q.get_param_value("wait"), wait))
    return refuse(r, 400, "wait must be a number of seconds");
  wait = std::clamp<std::int64_t>(wait, 0, 60);
  std::vector<SimJob> taken;
  {
    std::unique_lock lock(mu);
    changed.wait_for(lock, std::chrono::seconds(wait), [&] { return stopping || !jobs.empty(); });
    const std::size_t n = batchLimit ? std::min(batchLimit, jobs.size()) : jobs.size();
    taken.assign(jobs.begin(), jobs.begin() + static_cast<std::ptrdiff_t>(n));
    jobs.erase(jobs.begin(), jobs.begin() + static_cast<std::ptrdiff_t>(n));
    if (redeliver)
      for (const auto& j : taken) handedOut[j.id] = j;
  }
  ordered_json list = ordered_json::array();
  for (const auto& j : taken)
    list.push_back(ordered_json{{"id", j.id}, {"format", j.format}, {"data", j.data},
                                {"printer", toJSON(j.printer)}});
  send(r, 200, ordered_json{{"jobs", list}});
  return taken.empty() ? "no jobs" : format("%d jobs", taken.size());
}

std::string HubSim::Impl::result(const httplib::Request& q, httplib::Response& r) {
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
    if (redeliver) {
      handedOut.erase(res.id);
      std::erase_if(jobs, [&](const SimJob& j) { return j.id == res.id; });
    }
    grew(results);
  }
  send(r, 200, ordered_json::object());
  return res.error.empty() ? format("job %d %s", res.id, res.status)
                           : format("job %d %s: %s", res.id, res.status, res.error);
}

std::string HubSim::Impl::putPiece(const httplib::Request& q, httplib::Response& r) {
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
    grew(pieces);
  }
  send(r, 200, ordered_json::object());
  return format("%d bytes", size);
}

std::string HubSim::Impl::finishFile(const httplib::Request& q, httplib::Response& r) {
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
      grew(files);
    }
  }
  if (received < f.chunks) {
    send(r, 409, ordered_json{{"error", "some pieces of this file are missing"},
                              {"received", received}});
    return format("%q: %d of %d pieces", f.name, received, f.chunks);
  }
  std::function<void(const SimFile&)> sink;
  {
    std::lock_guard lock(mu);
    sink = fileSink;
  }
  if (sink) sink(f);
  send(r, 200, ordered_json{{"id", f.id}, {"duplicate", f.duplicate}, {"received", f.chunks}});
  return format("%q as file %d%s", f.name, f.id, f.duplicate ? ", a duplicate" : "");
}

}  // namespace navo
