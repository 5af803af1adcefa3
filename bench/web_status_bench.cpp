// GET /api/status of the running agent over 50 keep-alive connections, against
// a bare cpp-httplib server in this process answering the same bytes, in the
// same run: latency (p50, p99), requests per second and the servers' CPU time
// per request for each, and the agent's resident memory before and after
// 100,000 requests. The CPU time holds where the machine is busy and the
// latencies are not: it counts only the servers' own threads.
//   build/bench/bench/web_status_bench [requests per server]
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/format.h"
#include "base/process.h"
#include "tests/support/testdir.h"

namespace {

using namespace navo;
using Clock = std::chrono::steady_clock;

constexpr int kConnections = 50;

// One keep-alive connection that sends the same GET and reads each reply.
class Conn {
 public:
  explicit Conn(int port) : request_(format("GET /api/status HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n", port)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int on = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      std::perror("connect");
      std::exit(1);
    }
  }
  ~Conn() { close(fd_); }

  // The body of one reply; empty when the connection broke.
  std::string get() {
    if (send(fd_, request_.data(), request_.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request_.size())) return {};
    std::size_t end;
    while ((end = buf_.find("\r\n\r\n")) == std::string::npos)
      if (!fill()) return {};
    const auto at = buf_.find("Content-Length: ");
    const std::size_t length = at < end ? std::strtoul(buf_.c_str() + at + 16, nullptr, 10) : 0;
    while (buf_.size() < end + 4 + length)
      if (!fill()) return {};
    std::string body = buf_.substr(end + 4, length);
    buf_.erase(0, end + 4 + length);
    return body;
  }

 private:
  bool fill() {
    char tmp[8192];
    const ssize_t n = recv(fd_, tmp, sizeof tmp, 0);
    if (n <= 0) return false;
    buf_.append(tmp, static_cast<std::size_t>(n));
    return true;
  }

  int fd_;
  std::string request_, buf_;
};

struct Figures {
  double p50us, p99us, perSecond;
};

Figures load(int port, int requests) {
  std::vector<std::vector<double>> lat(kConnections);
  std::atomic<int> left{requests};
  std::atomic<bool> broken{false};
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < kConnections; ++c)
    threads.emplace_back([&, c] {
      Conn conn(port);
      while (left.fetch_sub(1) > 0) {
        const auto t0 = Clock::now();
        if (conn.get().empty()) {
          broken = true;
          return;
        }
        lat[c].push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
      }
    });
  for (auto& t : threads) t.join();
  const double secs = std::chrono::duration<double>(Clock::now() - start).count();
  if (broken) {
    std::fprintf(stderr, "a connection broke\n");
    std::exit(1);
  }
  std::vector<double> all;
  for (auto& l : lat) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  return {all[all.size() / 2], all[all.size() * 99 / 100], all.size() / secs};
}

// A number from /proc/<pid>/status ("VmRSS:" in KiB, "Threads:").
long statusValue(int pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long v = 0;
  while (in >> key) {
    if (key == name) {
      in >> v;
      return v;
    }
    std::getline(in, key);
  }
  return -1;
}

// The CPU time in ns of each thread of `pid` alive now.
std::map<std::string, long long> threadTimes(int pid) {
  std::map<std::string, long long> times;
  std::error_code ec;
  for (const auto& t : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(t.path() / "schedstat");
    long long ns = 0;
    if (in >> ns) times[t.path().filename().string()] = ns;
  }
  return times;
}

// The CPU time in µs that the threads of `pid` alive now spent since
// `before` (the clients of a load have ended by then, so only a server's
// threads count).
double cpuSince(int pid, const std::map<std::string, long long>& before) {
  long long ns = 0;
  for (const auto& [tid, now] : threadTimes(pid)) {
    const auto was = before.find(tid);
    ns += now - (was == before.end() ? 0 : was->second);
  }
  return static_cast<double>(ns) / 1000.0;
}

int pidOf(const std::string& pidFile) {
  for (int i = 0; i < 400; ++i) {
    if (auto t = readFile(pidFile); t && !t->empty()) return std::atoi(t->c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int requests = argc > 1 ? std::atoi(argv[1]) : 100000;
  TestDir dir;
  // Through a shell that notes the agent's pid, so its memory can be read.
  const std::string pidFile = dir.file("agent.pid");
  auto shell = startProcess("/bin/sh", {"-c", "echo $$ > \"$1\"; exec \"$0\" -config \"$2\" -no-install -background -port 0",
                                        NAVO_PRINT_EXE, pidFile, dir.file("config.json")});
  if (!shell) return 1;
  const int pid = pidOf(pidFile);
  int port = 0;
  for (int i = 0; i < 400 && port == 0; ++i) {
    const std::string log = readFile(dir.file("navo-print.log")).value_or("");
    const auto at = log.find("local page at http://127.0.0.1:");
    if (at != std::string::npos) port = std::atoi(log.c_str() + at + 31);
    else std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (pid == 0 || port == 0) {
    std::fprintf(stderr, "the agent did not start\n");
    return 1;
  }
  const std::string body = Conn(port).get();

  // The floor: cpp-httplib as it comes, with enough workers and keep-alive
  // for every connection, answering the same bytes.
  httplib::Server bare;
  bare.set_tcp_nodelay(true);
  bare.new_task_queue = [] { return new httplib::ThreadPool(kConnections + 4); };
  bare.set_keep_alive_max_count(1u << 30);
  bare.Get("/api/status", [&](const httplib::Request&, httplib::Response& r) { r.set_content(body, "application/json"); });
  const int barePort = bare.bind_to_any_port("127.0.0.1");
  // The same listen queue as the agent's, so neither waits on refused connects.
  {
    struct Deeper : httplib::Server {
      static void deepen(httplib::Server& s) { (void)::listen(static_cast<Deeper&>(s).svr_sock_, 128); }
    };
    Deeper::deepen(bare);
  }
  std::thread serving([&] { bare.listen_after_bind(); });
  while (!bare.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  // Warm up both: every connection thread has run, its stack and heap in use.
  (void)load(port, 20000);
  (void)load(barePort, 20000);
  const long before = statusValue(pid, "VmRSS:");
  const auto agentTimes = threadTimes(pid);
  const Figures agent = load(port, requests);
  const double agentCPU = cpuSince(pid, agentTimes) / requests;
  const long after = statusValue(pid, "VmRSS:");
  (void)load(port, requests);  // once more: does it keep growing?
  const long again = statusValue(pid, "VmRSS:");
  const auto bareTimes = threadTimes(getpid());
  const Figures floor = load(barePort, requests);
  const double bareCPU = cpuSince(getpid(), bareTimes) / requests;

  std::printf("GET /api/status, %d requests over %d keep-alive connections, %zu-byte body\n", requests,
              kConnections, body.size());
  std::printf("  agent  p50 %7.1f us  p99 %7.1f us  %9.0f requests/s\n", agent.p50us, agent.p99us, agent.perSecond);
  std::printf("  bare   p50 %7.1f us  p99 %7.1f us  %9.0f requests/s\n", floor.p50us, floor.p99us, floor.perSecond);
  std::printf("  server CPU per request: agent %.1f us, bare %.1f us\n", agentCPU, bareCPU);
  std::printf("  agent against bare: p99 %.2fx, throughput %.2fx, CPU per request %.2fx\n", agent.p99us / floor.p99us,
              agent.perSecond / floor.perSecond, agentCPU / bareCPU);
  std::printf("  agent threads after: %ld\n", statusValue(pid, "Threads:"));
  std::printf("  agent resident memory: %ld KiB before, %ld KiB after (%+ld KiB), %ld KiB after as many again (%+ld KiB)\n",
              before, after, after - before, again, again - after);

  bare.stop();
  serving.join();
  (void)shell->kill();
  (void)shell->wait();
  return 0;
}
