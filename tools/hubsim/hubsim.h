// A Navo Hub simulator: the service's side of the print-agent API on
// 127.0.0.1, for tests (in-process, ephemeral port) and demos (navo-hubsim).
//
// It pairs agents by code, checks their tokens, answers hellos with the
// printer it was given, holds long polls until a job is queued, records job
// results and uploaded pieces, and can be told to misbehave on a path for
// the next few requests. The owner starts and stops it; every other member
// is safe to call from any thread, also while requests are being served.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/result.h"
#include "settings/printer_ref.h"

namespace navo {

struct SimJob {
  std::int64_t id = 0;  // 0: the next free number
  std::string format = "zpl";
  std::string data;
  std::optional<PrinterRef> printer;  // null: the agent's current printer
};

struct SimPairing {  // a successful pairing
  std::string code, machineName, os, version;
  std::int64_t agentId = 0;
  std::string token;
};

struct SimHello {
  std::string token, machineName, os, version;
  std::vector<LocalPrinter> printers;
};

struct SimResult {
  std::int64_t id = 0;
  std::string status, error, token;
};

struct SimPiece {
  std::string uploadId;
  std::int64_t index = 0;
  std::string data;
};

struct SimFile {  // a finished upload
  std::string uploadId, name;
  std::int64_t chunks = 0, id = 0;
  bool duplicate = false;
  std::string data;  // the pieces joined
};

struct SimRequest {
  std::string method, target;  // target: path and query
  int status = 0;              // 0 when no reply was sent
  std::string fault;           // the injected fault's name, or empty
};

// How to misbehave on one request.
struct SimFault {
  enum class Kind { reply, delay, drop, hang, dropReply };
  Kind kind = Kind::reply;
  int status = 200;
  std::string body, contentType;
  Duration wait{0};
  std::string name;

  static SimFault unauthorized();                   // 401 {"error": ...}
  static SimFault serverErrorHtml();                // 500 with an HTML page
  static SimFault conflict(std::int64_t received);  // 409 {"error": ..., "received": n}
  static SimFault reply(int status, std::string body,
                        std::string contentType = "application/json");
  static SimFault refusal(int status, const std::string& error);  // {"error": error}
  static SimFault malformedJSON();                  // 200, a body that is not JSON
  static SimFault truncatedJSON();                  // 200, JSON that stops half-way
  static SimFault hugeBody(std::size_t bytes = 5 * 1024 * 1024);  // 200, a JSON body this long
  static SimFault delay(Duration d);                // waits, then answers as usual
  static SimFault drop();                           // closes the connection, no reply at all
  static SimFault dropReply();                      // handles the request, then drops the reply
  static SimFault hang();                           // no reply until the simulator stops
};

// The faults that the command line names, comma-separated: "drop",
// "drop-reply", "delay" (3 s), "hang", "500" (an HTML page), "503", "429",
// "401", "malformed", "truncated", "huge". An error names the first unknown
// one and lists them all.
Result<std::vector<SimFault>> faultsNamed(std::string_view list);

class HubSim {
 public:
  HubSim();
  ~HubSim();  // stops
  HubSim(const HubSim&) = delete;
  HubSim& operator=(const HubSim&) = delete;

  // Serves on 127.0.0.1 (port 0: an ephemeral one) and returns the base
  // address "http://127.0.0.1:<port>". After stop() it may start again, on
  // port() to come back where it was; records and settings are kept.
  Result<std::string> start(int port = 0);
  // Ends held polls and hung requests, closes every connection and waits
  // for the server's threads. Safe to call twice.
  void stop();
  std::string baseURL() const;
  int port() const;

  // Pairing: the code (compared exactly) gives this token and agent id;
  // an empty token or a zero id is made up. The token is accepted from then.
  void addPairingCode(const std::string& code, const std::string& token = "",
                      std::int64_t agentId = 0);
  void acceptToken(const std::string& token);
  void revokeToken(const std::string& token);  // its requests get 401 from now on
  void setShopName(const std::string& name);   // "Navo Test Shop" at first
  void setPrinter(std::optional<PrinterRef> printer);  // hello's "printer"; null at first
  void setLatestVersion(const std::string& version, const std::string& downloadURL);

  // Jobs wait in order until a poll takes them all. Returns the job's id.
  std::int64_t queueJob(SimJob job);
  // Several at once: a held poll sees all of them or none.
  void queueJobs(std::vector<SimJob> jobs);
  std::size_t queuedJobs() const;
  // Like a service that never loses a job: a job handed out and not yet
  // reported is queued again at the agent's next hello (its restart), and a
  // result takes its job out of the queue. Off at first.
  void setRedeliverUnreported(bool on);
  // At most this many jobs per poll; 0 (at first): all that wait.
  void setBatchLimit(std::size_t n);

  // The next `times` requests to `path` (without the query; a trailing "*"
  // matches every path with that prefix) get `fault` instead of the usual
  // answer. Faults for one path are used in the order injected.
  void injectFault(const std::string& path, SimFault fault, int times = 1);
  void clearFaults();
  // From now on each request to `path` (matched as above) gets, with the
  // chance `share`, one of `choices` picked at random; the draws follow
  // `seed`. Armed faults come first.
  void injectRandomFaults(const std::string& path, double share, std::vector<SimFault> choices,
                          std::uint32_t seed);

  // What arrived so far; the wait forms return once there are at least n
  // records, or what there is when the time is up.
  std::vector<SimPairing> pairings() const;
  std::vector<SimHello> hellos() const;
  std::vector<SimHello> waitForHellos(std::size_t n, Duration timeout) const;
  std::vector<SimResult> results() const;
  std::vector<SimResult> waitForResults(std::size_t n, Duration timeout) const;
  std::vector<SimPiece> pieces() const;
  std::vector<SimPiece> waitForPieces(std::size_t n, Duration timeout) const;
  std::vector<SimFile> files() const;
  std::vector<SimFile> waitForFiles(std::size_t n, Duration timeout) const;
  std::vector<SimRequest> requests() const;
  std::vector<SimRequest> waitForRequests(std::size_t n, Duration timeout) const;

  // Called with one line for each request as it is answered.
  void setRequestLog(std::function<void(const std::string& line)> log);
  // Called with each finished upload, outside the simulator's lock.
  void setFileSink(std::function<void(const SimFile& file)> sink);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace navo
