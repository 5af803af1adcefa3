// The run loop and a session's tasks: hello, the long-polled jobs and
// running one job.
#include <algorithm>
#include <thread>

#include "agent/agent.h"
#include "settings/logging.h"

namespace navo {

using namespace std::chrono_literals;

void Agent::Run(const Context& root) {
  while (!root.done()) {
    const Config cfg = cfg_.Get();
    if (!cfg.Paired()) {
      if (!wake_.wait(root)) return;
      continue;
    }
    auto [session, cancel] = Context::withCancel(root);
    {
      std::lock_guard lock(mu_);
      cancel_ = cancel;
    }
    const client c(cfg.BaseURL, cfg.Token, deps_.http, deps_.requestLimit);
    {
      // jthreads join here, so two sessions never overlap.
      std::jthread hello([&] { helloLoop(session, c); });
      std::jthread jobs([&] { jobsLoop(session, c); });
      std::jthread watch([&] { watchLoop(session, c); });
    }
    cancel();
  }
}

bool Agent::sayHello(const Context& session, const client& c) {
  std::vector<LocalPrinter> printers;
  {
    std::lock_guard lock(mu_);
    if (printers_) printers = *printers_;
  }
  auto [ctx, cancel] = Context::withTimeout(session, deps_.helloDeadline);
  auto reply = c.hello(ctx, machine_, printers);
  cancel();
  if (!reply) {
    if (session.done()) return true;
    return handleErr(reply.error());
  }
  markContact();
  {
    std::lock_guard lock(mu_);
    printer_ = reply->Printer;
    latestVersion_ = reply->LatestVersion;
    downloadURL_ = reply->DownloadURL;
  }
  if (!reply->ShopName.empty()) {
    // Read and compare under the store's lock; the save's result is ignored.
    const std::string shop = reply->ShopName;
    if (cfg_.Get().ShopName != shop) (void)cfg_.Update([&](Config& cfg) { cfg.ShopName = shop; });
  }
  return false;
}

void Agent::helloLoop(const Context& ctx, const client& c) {
  refreshPrinters();
  if (sayHello(ctx, c)) return;
  auto nextHello = Clock::now() + deps_.helloPeriod;
  auto nextCheck = Clock::now() + deps_.printerCheckPeriod;
  for (;;) {
    const auto next = std::min(nextHello, nextCheck);
    if (ctx.wait(next - Clock::now())) return;
    const auto now = Clock::now();
    if (now >= nextHello) {
      nextHello += deps_.helloPeriod;
      if (sayHello(ctx, c)) return;
    }
    if (now >= nextCheck) {
      nextCheck += deps_.printerCheckPeriod;
      bool wasConnected;
      {
        std::lock_guard lock(mu_);
        wasConnected = connected_;
      }
      const bool changed = refreshPrinters();
      if ((changed || !wasConnected) && sayHello(ctx, c)) return;
    }
    // A tick missed while a slow hello ran is dropped, as tickers do.
    while (nextHello <= Clock::now()) nextHello += deps_.helloPeriod;
    while (nextCheck <= Clock::now()) nextCheck += deps_.printerCheckPeriod;
  }
}

void Agent::jobsLoop(const Context& ctx, const client& c) {
  Duration delay = 1s;
  for (;;) {
    if (ctx.done()) return;
    auto batch = c.jobs(ctx, longPollSeconds);
    if (batch) {
      markContact();
      for (const Job& job : *batch) runJob(ctx, c, job);
      delay = 1s;
      continue;
    }
    if (ctx.done()) return;
    if (handleErr(batch.error())) return;
    logf("polling for jobs: %v (retry in %s)", batch.error(), formatDuration(delay));
    if (deps_.sleep(ctx, delay)) return;
    delay = std::min<Duration>(delay * 2, maxRetryDelay);
  }
}

void Agent::runJob(const Context& ctx, const client& c, const Job& job) {
  std::optional<PrinterRef> printer = job.Printer;
  if (!printer) {
    std::lock_guard lock(mu_);
    printer = printer_;
  }
  std::optional<Error> failure;
  if (job.Format.empty() || job.Format == "zpl") {
    if (auto printed = deps_.print(printer, job.Data); !printed) failure = printed.error();
  } else {
    failure = Error("unsupported job format " + job.Format);
  }

  JobRecord rec;
  rec.ID = job.ID;
  rec.At = std::chrono::system_clock::now();
  rec.Printer = Describe(printer);
  rec.OK = !failure;
  if (failure) rec.Error = failure->message();
  if (failure) logf("job %d failed: %v", job.ID, *failure);
  else logf("job %d printed on %s", job.ID, rec.Printer);
  {
    std::lock_guard lock(mu_);
    std::vector<JobRecord> next;
    next.reserve(jobsKept);
    next.push_back(std::move(rec));
    for (const auto& r : jobs_) {
      if (next.size() == jobsKept) break;
      next.push_back(r);
    }
    jobs_ = std::move(next);
  }

  for (int attempt = 1; attempt <= 3; ++attempt) {
    auto [rctx, cancel] = Context::withTimeout(ctx, deps_.reportDeadline);
    auto sent = c.result(rctx, job.ID, failure);
    cancel();
    if (sent) return;
    if (sent.error().is(errNoLongerPaired())) {
      handleErr(sent.error());
      return;
    }
    if (ctx.done()) return;
    logf("reporting job %d: %v", job.ID, sent.error());
    if (attempt < 3) (void)deps_.sleep(Context::background(), deps_.reportPauseUnit * attempt);
  }
}

}  // namespace navo
