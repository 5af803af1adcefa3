// A stand-in for a network label printer, or anything else fed raw TCP:
// it listens on 127.0.0.1, reads every connection to its end and keeps the
// bytes, so a test can check exactly what arrived. Like a ZPL printer it
// answers the host status queries ~HQES and ~HS with the state it is set
// to (a connection that opens with "~H" is a query, not a label). Safe to
// use from any thread; everything is closed when it is destroyed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/result.h"

namespace navo {

class TcpSink {
 public:
  // The printer's state as its status replies give it; changeable at any time.
  struct Printer {
    bool silent = false;  // never answers a status query
    bool paperOut = false, headOpen = false, paused = false, ribbonOut = false;
    // Resets a label's connection once this many bytes came (0: never).
    std::size_t resetAfter = 0;
    // Labels until the paper runs out (below 0: never).
    int labelsLeft = -1;
    // Answers each status query this long after it came: a slow printer,
    // or a PC too busy to hear it in time.
    std::chrono::milliseconds answerAfter{0};
  };

  struct Options {
    int port = 0;        // 0: an ephemeral port
    bool stall = false;  // accept but never read: a printer that stopped taking data
    Printer printer;
  };

  // Listens and starts serving; the error says why not (a port in use, say).
  static Result<std::unique_ptr<TcpSink>> start(Options options);
  static Result<std::unique_ptr<TcpSink>> start() { return start(Options{}); }
  ~TcpSink();
  TcpSink(const TcpSink&) = delete;
  TcpSink& operator=(const TcpSink&) = delete;

  std::string host() const { return "127.0.0.1"; }
  int port() const { return port_; }
  std::string address() const { return host() + ":" + std::to_string(port_); }

  // Connections accepted so far, status queries included.
  std::size_t connections() const;

  void setPrinter(const Printer& p);
  // Status queries received (answered or not).
  std::size_t queries() const;
  // Labels whose bytes came while a status query's connection was still
  // open: a printer that serves one connection at a time would have held
  // them back.
  std::size_t labelsBehindQueries() const;
  // Waits until at least `n` status queries came or `timeout` passes.
  std::size_t waitForQueries(std::size_t n, std::chrono::milliseconds timeout) const;

  // The bytes of every label connection whose sender has finished (closed
  // its end) or that the sink reset, in the order the connections were accepted.
  std::vector<std::string> payloads() const;

  // Waits until at least `n` payloads are complete or `timeout` passes, and
  // returns payloads() as they are then.
  std::vector<std::string> waitForPayloads(std::size_t n, std::chrono::milliseconds timeout) const;

 private:
  struct Conn {
    std::intptr_t sock;
    std::string bytes;
    bool done = false;
    bool query = false;
    bool label = false;
    std::size_t answered = 0;  // bytes of a query already answered
    std::string owed;          // replies held back until `owedAt`
    std::chrono::steady_clock::time_point owedAt;
  };

  // Reads what a connection got so far: answers its queries, resets it
  // when due. mu_ must be held.
  void handle(Conn& c);
  // Sends a reply, or holds it back while the printer is slow. mu_ held.
  void reply(Conn& c, const std::string& text);
  // Sends the held-back replies that are due. mu_ held.
  void sendOwed();

  TcpSink() = default;
  void serve();

  Options options_;
  std::intptr_t listener_ = -1;
  int port_ = 0;
  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  std::vector<Conn> conns_;  // guarded by mu_; sockets touched by the serving thread only
  bool stop_ = false;        // guarded by mu_
  std::size_t queries_ = 0;  // guarded by mu_
  std::size_t behind_ = 0;   // guarded by mu_
  std::thread thread_;
};

}  // namespace navo
