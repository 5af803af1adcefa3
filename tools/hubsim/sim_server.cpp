// The simulator's connection loop over httplib's request parser.
#include "sim_server.h"

#include <chrono>
#include <cstring>
#include <string>

#include "sim_socket.h"

namespace navo::hubsim_detail {
namespace {

constexpr int kReadMs = 5000;
constexpr int kWriteMs = 5000;
constexpr int kKeepAliveMs = 5000;
constexpr int kSliceMs = 50;
constexpr int kMaxRequestsPerConnection = 1000;
constexpr std::size_t kWorkers = 64;  // long polls and idle keep-alives hold a worker each

class SimStream final : public httplib::Stream {
 public:
  explicit SimStream(socket_t s) : sock_(s) {}

  bool buffered() const { return off_ < buf_.size(); }
  void drop() {
    dropped_ = true;
    shutdownSocket(sock_);
  }
  bool dropped() const { return dropped_; }

  bool is_readable() const override {
    return !dropped_ && (buffered() || pollSocket(sock_, false, kReadMs) > 0);
  }
  bool is_writable() const override { return !dropped_ && pollSocket(sock_, true, kWriteMs) > 0; }

  ssize_t read(char* p, size_t n) override {
    if (dropped_) return -1;
    if (!buffered()) {
      if (pollSocket(sock_, false, kReadMs) <= 0) return -1;
      if (n >= kChunk) return recvSome(sock_, p, n);
      buf_.resize(kChunk);
      const long got = recvSome(sock_, buf_.data(), buf_.size());
      if (got <= 0) {
        buf_.clear();
        off_ = 0;
        return got < 0 ? -1 : 0;
      }
      buf_.resize(static_cast<std::size_t>(got));
      off_ = 0;
    }
    const std::size_t k = std::min(n, buf_.size() - off_);
    std::memcpy(p, buf_.data() + off_, k);
    off_ += k;
    return static_cast<ssize_t>(k);
  }

  ssize_t write(const char* p, size_t n) override {
    if (dropped_ || pollSocket(sock_, true, kWriteMs) <= 0) return -1;
    return sendSome(sock_, p, n);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    peerAddress(sock_, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    localAddress(sock_, ip, port);
  }
  socket_t socket() const override { return sock_; }

 private:
  static constexpr std::size_t kChunk = 4096;
  socket_t sock_;
  std::string buf_;
  std::size_t off_ = 0;
  bool dropped_ = false;
};

thread_local SimStream* current = nullptr;

}  // namespace

SimServer::SimServer() {
  new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
}

void SimServer::dropConnection() {
  if (current) current->drop();
}

bool SimServer::process_and_close_socket(socket_t sock) {
  setNoDelay(sock);
  SimStream strm(sock);
  current = &strm;
  for (int n = 0; n < kMaxRequestsPerConnection && !strm.dropped(); ++n) {
    // Wait for the next request in short slices so that stopping is seen.
    bool ready = strm.buffered();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kKeepAliveMs);
    while (!ready && !stopping_ && std::chrono::steady_clock::now() < until) {
      const int r = pollSocket(sock, false, kSliceMs);
      if (r < 0) break;
      ready = r > 0;
    }
    if (!ready || stopping_) break;
    bool closed = false;
    const bool last = n + 1 == kMaxRequestsPerConnection;
    if (!process_request(strm, last, closed, nullptr)) break;
    if (closed) break;
  }
  current = nullptr;
  shutdownSocket(sock);
  closeSocket(sock);
  return true;
}

}  // namespace navo::hubsim_detail
