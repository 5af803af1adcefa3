// The simulator's public members: its faults, its lifetime, its settings
// and its records.
#include "hubsim.h"

#include <algorithm>

#include "base/json.h"
#include "hubsim_impl.h"

namespace navo {

SimFault SimFault::unauthorized() {
  return {Kind::reply, 401, R"({"error": "unknown agent token"})", "application/json", {}, "401"};
}
SimFault SimFault::serverErrorHtml() {
  return {Kind::reply, 500,
          "<!DOCTYPE html>\n<html><head><title>500 Internal Server Error</title></head>"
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
SimFault SimFault::refusal(int status, const std::string& error) {
  return {Kind::reply, status, dumpJSON(ordered_json{{"error", error}}), "application/json", {},
          format("%d %q", status, error)};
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
SimFault SimFault::dropReply() { return {Kind::dropReply, 0, {}, {}, {}, "reply dropped"}; }
SimFault SimFault::hang() { return {Kind::hang, 0, {}, {}, {}, "hang"}; }

Result<std::vector<SimFault>> faultsNamed(std::string_view list) {
  static const std::pair<const char*, SimFault (*)()> kNamed[] = {
      {"drop", [] { return SimFault::drop(); }},
      {"drop-reply", [] { return SimFault::dropReply(); }},
      {"delay", [] { return SimFault::delay(std::chrono::seconds(3)); }},
      {"hang", [] { return SimFault::hang(); }},
      {"500", [] { return SimFault::serverErrorHtml(); }},
      {"503", [] { return SimFault::refusal(503, "Navo Hub is down for maintenance"); }},
      {"429", [] { return SimFault::refusal(429, "too many requests"); }},
      {"401", [] { return SimFault::unauthorized(); }},
      {"malformed", [] { return SimFault::malformedJSON(); }},
      {"truncated", [] { return SimFault::truncatedJSON(); }},
      {"huge", [] { return SimFault::hugeBody(); }},
  };
  std::vector<SimFault> out;
  std::size_t from = 0;
  while (from <= list.size()) {
    const std::size_t comma = std::min(list.find(',', from), list.size());
    const std::string_view name = list.substr(from, comma - from);
    from = comma + 1;
    const auto* hit = std::find_if(std::begin(kNamed), std::end(kNamed), [&](const auto& n) { return name == n.first; });
    if (hit == std::end(kNamed)) {
      std::string known;
      for (const auto& n : kNamed) known += (known.empty() ? "" : ", ") + std::string(n.first);
      return failf("unknown fault %q (known: %s)", std::string(name), known);
    }
    out.push_back(hit->second());
  }
  return out;
}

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

// Under mu: the job numbered and put at the end of the queue.
std::int64_t HubSim::Impl::enqueue(SimJob job) {
  if (job.id == 0) job.id = nextJobId;
  nextJobId = std::max(nextJobId, job.id + 1);
  const std::int64_t id = job.id;
  jobs.push_back(std::move(job));
  return id;
}

std::int64_t HubSim::queueJob(SimJob job) {
  std::int64_t id;
  {
    std::lock_guard lock(impl_->mu);
    id = impl_->enqueue(std::move(job));
  }
  impl_->changed.notify_all();
  return id;
}

void HubSim::queueJobs(std::vector<SimJob> jobs) {
  {
    std::lock_guard lock(impl_->mu);
    for (SimJob& job : jobs) (void)impl_->enqueue(std::move(job));
  }
  impl_->changed.notify_all();
}

void HubSim::setRedeliverUnreported(bool on) {
  std::lock_guard lock(impl_->mu);
  impl_->redeliver = on;
}

void HubSim::setBatchLimit(std::size_t n) {
  std::lock_guard lock(impl_->mu);
  impl_->batchLimit = n;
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
  impl_->chances.clear();
}

void HubSim::injectRandomFaults(const std::string& path, double share, std::vector<SimFault> choices,
                                std::uint32_t seed) {
  if (choices.empty()) return;
  std::lock_guard lock(impl_->mu);
  impl_->chances.push_back({path, share, std::move(choices), std::mt19937(seed)});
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

void HubSim::setFileSink(std::function<void(const SimFile& file)> sink) {
  std::lock_guard lock(impl_->mu);
  impl_->fileSink = std::move(sink);
}

}  // namespace navo
