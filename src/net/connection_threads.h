// The threads of a server's connections: each connection on a thread of its
// own, taken from threads that finished their last connection when there
// are any, so that a burst of connections reuses the threads (and their
// stacks and heaps) of the one before. Threads idle for a while end.
//
// The number of open connections is capped: one over the cap is turned away
// at once. A thread that can't be started turns its connection away too;
// it is never counted, so shutdown() waits only for threads that exist.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "base/thread.h"

namespace navo {

class ConnectionThreads {
 public:
  // Starts `fn` on a new thread; false when none could start.
  using StartThread = std::function<bool(std::function<void()> fn)>;

  enum class Added { running, full, noThread };

  explicit ConnectionThreads(std::size_t cap, StartThread start = startDetachedThread,
                             std::chrono::milliseconds linger = std::chrono::seconds(30));
  ConnectionThreads(const ConnectionThreads&) = delete;
  ConnectionThreads& operator=(const ConnectionThreads&) = delete;

  // Runs `job` (one connection) on a thread, unless the cap is reached or
  // no thread could start; the caller then closes the connection. Called
  // from one thread (the accept loop).
  Added add(std::function<void()> job);
  // Ends idle threads and waits until every thread has ended.
  void shutdown();
  // Connections queued or running, and threads alive (for tests).
  std::size_t open() const;
  std::size_t threads() const;

 private:
  struct State;
  static void work(const std::shared_ptr<State>& s);

  std::size_t cap_;
  StartThread start_;
  std::shared_ptr<State> state_;
};

}  // namespace navo
