// The built navo-print (NAVO_PRINT_EXE) run as an agent for a whole-program
// test: its own data folder and watched folder, a free port (read back from
// its log), its message boxes written to a file, and raw HTTP to its page.
// Killed at the end if still running.
#pragma once

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/process.h"
#include "base/text.h"
#include "base/version.h"
#include "tests/support/eventually.h"
#include "tests/support/raw_http.h"
#include "tests/support/testdir.h"
#include "tests/support/testenv.h"

namespace navo {

using namespace std::chrono_literals;

class AgentProcess {
 public:
  using Headers = std::vector<std::pair<std::string, std::string>>;

  // `folder` under the test's folder holds config.json, the log, the
  // message file and the invoices folder that a paired agent watches.
  AgentProcess(const TestDir& dir, const std::string& folder = "agent")
      : config_(dir.file(folder + "/config.json")),
        log_(dir.file(folder + "/navo-print.log")),
        messages_(dir.file(folder + "-messages.txt")),
        invoices_(dir.file(folder + "/Invoices")) {}
  // Asked to quit as another copy would; killed if it won't.
  ~AgentProcess() {
    if (child_ && !exited() && port() != 0) {
      const Headers h = {{"Host", format("127.0.0.1:%d", port())}, {"X-NavoPrint", kQuitMarker}};
      auto r = rawExchange(port(), rawRequest("POST", "/quit", h), 5s);
      if (r && r->status == 200) (void)waitExit(10s);
    }
    if (child_ && !exited()) (void)child_->kill();
    if (waiter_.valid()) waiter_.wait();
  }

  const std::string& configPath() const { return config_; }
  const std::string& invoices() const { return invoices_; }

  // Starts it on port 0 unless `args` name one, and waits until its page is
  // served or it has ended. `runner`: a program that runs navo-print with
  // the arguments after its own (setpriv, say).
  void start(std::vector<std::string> args = {}, bool background = true,
             std::vector<std::string> runner = {}) {
    std::vector<std::string> all = std::move(runner);
    all.insert(all.end(), {NAVO_PRINT_EXE, "-config", config_, "-no-install"});
    if (std::find(args.begin(), args.end(), "-port") == args.end()) all.insert(all.end(), {"-port", "0"});
    if (std::find(args.begin(), args.end(), "-watch-dir") == args.end())
      all.insert(all.end(), {"-watch-dir", invoices_});
    if (background) all.push_back("-background");
    all.insert(all.end(), args.begin(), args.end());
    ScopedEnv capture("NAVO_MESSAGE_LOG", messages_);
    const std::string program = all.front();
    all.erase(all.begin());
    auto child = startProcess(program, all);
    ASSERT_TRUE(child) << child.error().message();
    child_ = std::make_shared<Child>(std::move(*child));
    waiter_ = std::async(std::launch::async, [c = child_] { return c->wait().value_or(-1); }).share();
    ASSERT_TRUE(eventually([&] { return exited() || port() != 0; })) << log();
  }

  // The port from the log line "local page at http://127.0.0.1:N/"; 0 before.
  int port() const {
    const std::string text = log();
    const std::string mark = "local page at http://127.0.0.1:";
    const auto at = text.find(mark);
    if (at == std::string::npos) return 0;
    std::int64_t n = 0;
    const auto from = at + mark.size();
    return parseInt64(std::string_view(text).substr(from, text.find('/', from) - from), n) ? static_cast<int>(n) : 0;
  }

  bool exited() const { return waiter_.valid() && waiter_.wait_for(0s) == std::future_status::ready; }
  // The exit code once it has ended within `limit`; nothing otherwise.
  std::optional<int> waitExit(std::chrono::milliseconds limit = 20s) {
    if (!waiter_.valid() || waiter_.wait_for(limit) != std::future_status::ready) return std::nullopt;
    return waiter_.get();
  }

  std::string log() const { return readFile(log_).value_or(""); }
  std::string messages() const { return readFile(messages_).value_or(""); }

  // Host and, for anything but GET and HEAD, Origin as the page sends them.
  Headers pageHeaders(const std::string& method) const {
    Headers h = {{"Host", format("127.0.0.1:%d", port())}};
    if (method != "GET" && method != "HEAD") h.emplace_back("Origin", format("http://127.0.0.1:%d", port()));
    return h;
  }
  RawReply ask(const std::string& method, const std::string& path, std::string_view body = {}) const {
    return askWith(method, path, pageHeaders(method), body);
  }
  RawReply askWith(const std::string& method, const std::string& path, const Headers& headers,
                   std::string_view body = {}) const {
    auto r = rawExchange(port(), rawRequest(method, path, headers, body));
    EXPECT_TRUE(r) << r.error().message();
    return r ? *r : RawReply{};
  }

 private:
  std::string config_, log_, messages_, invoices_;
  std::shared_ptr<Child> child_;
  std::shared_future<int> waiter_;
};

}  // namespace navo
