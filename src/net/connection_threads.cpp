// Connection threads: a queue of connections, idle threads that take them,
// and a cap on how many are open at once.
#include "net/connection_threads.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace navo {

struct ConnectionThreads::State {
  explicit State(std::chrono::milliseconds l) : linger(l) {}
  const std::chrono::milliseconds linger;
  mutable std::mutex mu;
  std::condition_variable work, ended;
  std::deque<std::function<void()>> jobs;
  std::size_t idle = 0, running = 0, threads = 0;
  bool closing = false;
};

ConnectionThreads::ConnectionThreads(std::size_t cap, StartThread start, std::chrono::milliseconds linger)
    : cap_(cap), start_(std::move(start)), state_(std::make_shared<State>(linger)) {}

ConnectionThreads::Added ConnectionThreads::add(std::function<void()> job) {
  std::unique_lock lock(state_->mu);
  if (state_->jobs.size() + state_->running >= cap_) return Added::full;
  state_->jobs.push_back(std::move(job));
  if (state_->jobs.size() <= state_->idle) {
    state_->work.notify_one();
    return Added::running;
  }
  // Counted before it starts, so that it can't end (and be uncounted)
  // first; uncounted again when it can't start.
  ++state_->threads;
  lock.unlock();
  if (start_([s = state_] { work(s); })) return Added::running;
  lock.lock();
  --state_->threads;
  if (state_->threads == 0) state_->ended.notify_all();
  // A thread that turned idle meanwhile may have taken the job; one added
  // last (add() has one caller) and still queued is at the back.
  if (state_->jobs.empty()) return Added::running;
  state_->jobs.pop_back();
  return Added::noThread;
}

void ConnectionThreads::shutdown() {
  std::unique_lock lock(state_->mu);
  state_->closing = true;
  state_->work.notify_all();
  state_->ended.wait(lock, [&] { return state_->threads == 0; });
}

std::size_t ConnectionThreads::open() const {
  std::lock_guard lock(state_->mu);
  return state_->jobs.size() + state_->running;
}

std::size_t ConnectionThreads::threads() const {
  std::lock_guard lock(state_->mu);
  return state_->threads;
}

void ConnectionThreads::work(const std::shared_ptr<State>& sp) {
  State& s = *sp;
  std::unique_lock lock(s.mu);
  for (;;) {
    if (s.jobs.empty() && !s.closing) {
      ++s.idle;
      s.work.wait_for(lock, s.linger, [&] { return !s.jobs.empty() || s.closing; });
      --s.idle;
    }
    if (s.jobs.empty()) break;  // idle too long, or closing
    auto fn = std::move(s.jobs.front());
    s.jobs.pop_front();
    ++s.running;
    lock.unlock();
    fn();
    fn = nullptr;
    lock.lock();
    --s.running;
  }
  if (--s.threads == 0) s.ended.notify_all();
}

}  // namespace navo
