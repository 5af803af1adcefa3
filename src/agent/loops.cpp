// The run loop and the session's hello task.
#include <algorithm>
#include <thread>

#include "agent/agent.h"
#include "base/text.h"
#include "settings/logging.h"

namespace navo {

using namespace std::chrono_literals;

void Agent::Run(const Context& root) {
  printCtx_ = root;
  while (!root.done()) {
    std::unique_lock transition(pairingMu_);
    const Config cfg = cfg_.Get();
    if (!cfg.Paired()) {
      transition.unlock();
      if (!wake_.wait(root)) return;
      continue;
    }
    auto [session, cancel] = Context::withCancel(root);
    {
      std::lock_guard lock(mu_);
      cancel_ = cancel;
    }
    transition.unlock();
    const client c(cfg.BaseURL, cfg.Token, deps_.http, deps_.requestLimit);
    // Ends with the session's first successful hello (or the session).
    auto [helloOK, helloSucceeded] = Context::withCancel(session);
    firstHello_ = helloOK;
    helloSucceeded_ = helloSucceeded;
    {
      std::lock_guard lock(mu_);
      sessionHelloOK_ = false;
      lastHelloErr_.reset();
    }
    pairing_ = cfg.BaseURL + " agent " + std::to_string(cfg.AgentID);
    {
      // jthreads join here, so two sessions never overlap.
      std::jthread hello([&] { helloLoop(session, c); });
      std::jthread jobs([&] { jobsLoop(session, c); });
      std::jthread watch([&] { watchLoop(session, c); });
    }
    cancel();
    if (root.done()) reportAtQuit(c);
  }
}

Agent::HelloOutcome Agent::sayHello(const Context& session, const client& c) {
  std::vector<LocalPrinter> printers;
  {
    std::lock_guard lock(mu_);
    if (printers_) printers = *printers_;
  }
  auto [ctx, cancel] = Context::withTimeout(session, deps_.helloDeadline);
  auto reply = c.hello(ctx, machine_, printers);
  cancel();
  if (!reply) {
    if (session.done()) return HelloOutcome::stop;
    {
      std::lock_guard lock(mu_);
      lastHelloErr_ = reply.error();
    }
    // One line per kind of failure, not one per retry.
    if (reply.error().message() != helloLogged_) {
      helloLogged_ = reply.error().message();
      logf("saying hello to Navo Hub: %v", reply.error());
    }
    return handleErr(reply.error(), c) ? HelloOutcome::stop : HelloOutcome::failed;
  }
  helloLogged_.clear();
  markContact();
  {
    std::lock_guard lock(mu_);
    printer_ = reply->Printer;
    latestVersion_ = reply->LatestVersion;
    downloadURL_ = reply->DownloadURL;
    sessionHelloOK_ = true;
  }
  if (helloSucceeded_) helloSucceeded_();
  if (!reply->ShopName.empty()) {
    // Read and compare under the store's lock; the save's result is ignored.
    const std::string shop = reply->ShopName;
    if (cfg_.Get().ShopName != shop) (void)cfg_.Update([&](Config& cfg) { cfg.ShopName = shop; });
  }
  return HelloOutcome::ok;
}

void Agent::helloLoop(const Context& ctx, const client& c) {
  refreshPrinters();
  // Until the session's first hello gets through, it is tried again after
  // a growing pause: jobs without a printer of their own wait for it.
  for (Duration delay = 1s;; delay = std::min<Duration>(delay * 2, maxRetryDelay)) {
    const HelloOutcome first = sayHello(ctx, c);
    if (first == HelloOutcome::stop) return;
    if (first == HelloOutcome::ok) break;
    if (deps_.sleep(ctx, delay)) return;
    refreshPrinters();
  }
  auto nextHello = Clock::now() + deps_.helloPeriod;
  auto nextCheck = Clock::now() + deps_.printerCheckPeriod;
  for (;;) {
    const auto next = std::min(nextHello, nextCheck);
    if (ctx.wait(next - Clock::now())) return;
    const auto now = Clock::now();
    if (now >= nextHello) {
      nextHello += deps_.helloPeriod;
      if (sayHello(ctx, c) == HelloOutcome::stop) return;
    }
    if (now >= nextCheck) {
      nextCheck += deps_.printerCheckPeriod;
      bool wasConnected;
      {
        std::lock_guard lock(mu_);
        wasConnected = connected_;
      }
      const bool changed = refreshPrinters();
      if ((changed || !wasConnected) && sayHello(ctx, c) == HelloOutcome::stop) return;
      refreshPrinterStates(ctx);
    }
    // A tick missed while a slow hello ran is dropped, as tickers do.
    while (nextHello <= Clock::now()) nextHello += deps_.helloPeriod;
    while (nextCheck <= Clock::now()) nextCheck += deps_.printerCheckPeriod;
  }
}

}  // namespace navo
