// Inside the hub simulator: its state and the handlers of the API, shared by
// hubsim.cpp (the public members) and hubsim_handlers.cpp.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "base/json.h"
#include "hubsim.h"
#include "sim_server.h"

namespace navo {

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
  struct Chance {
    std::string path;
    double share;
    std::vector<SimFault> choices;
    std::mt19937 draw;
  };

  mutable std::mutex mu;
  mutable std::condition_variable changed;
  bool stopping = false;

  hubsim_detail::SimServer server;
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
  bool redeliver = false;
  std::size_t batchLimit = 0;
  std::map<std::int64_t, SimJob> handedOut;  // with redeliver: not reported yet
  std::vector<Armed> faults;
  std::vector<Chance> chances;
  std::function<void(const SimFile&)> fileSink;
  std::map<std::string, std::map<std::int64_t, std::string>> uploads;
  std::function<void(const std::string&)> log;

  std::vector<SimPairing> pairings;
  std::vector<SimHello> hellos;
  std::vector<SimResult> results;
  std::vector<SimPiece> pieces;
  std::vector<SimFile> files;
  std::vector<SimRequest> requests;

  using Handler = std::function<std::string(const httplib::Request&, httplib::Response&)>;

  Impl();
  void route(const std::string& method, const std::string& pattern, Handler h);
  std::optional<SimFault> takeFault(const std::string& path);
  std::int64_t enqueue(SimJob job);  // under mu
  // Waits for `d` or until the simulator stops; true when it stopped.
  bool pause(Duration d);
  void serve(const httplib::Request& q, httplib::Response& r, const Handler& h);
  static void send(httplib::Response& r, int status, const ordered_json& body);
  static std::string refuse(httplib::Response& r, int status, const std::string& error);
  // The token of an "Authorization: Agent <token>" header that is accepted.
  std::optional<std::string> agent(const httplib::Request& q, httplib::Response& r);
  static std::optional<json> object(const httplib::Request& q);
  std::string pair(const httplib::Request& q, httplib::Response& r);
  std::string hello(const httplib::Request& q, httplib::Response& r);
  std::string pollJobs(const httplib::Request& q, httplib::Response& r);
  std::string result(const httplib::Request& q, httplib::Response& r);
  std::string putPiece(const httplib::Request& q, httplib::Response& r);
  std::string finishFile(const httplib::Request& q, httplib::Response& r);

  // Waits until `list` holds n entries. A waiter is woken once when its
  // count is reached, not at every entry, so that it takes no time from the
  // traffic it waits for.
  template <class T>
  std::vector<T> waitFor(const std::vector<T>& list, std::size_t n, Duration timeout) const {
    std::unique_lock lock(mu);
    const auto it = wanted.emplace(&list, n);
    reached.wait_for(lock, timeout, [&] { return list.size() >= n; });
    wanted.erase(it);
    return list;
  }

  // After an entry joins a list that tests wait on; with mu held.
  template <class T>
  void grew(const std::vector<T>& list) const {
    const auto [from, to] = wanted.equal_range(&list);
    for (auto it = from; it != to; ++it)
      if (list.size() >= it->second) return reached.notify_all();
  }
  mutable std::condition_variable reached;
  mutable std::multimap<const void*, std::size_t> wanted;  // by list: the counts waited for
};

}  // namespace navo
