// The run loop and a session's tasks: hello, the long-polled jobs and
// running one job.
#include <algorithm>
#include <thread>

#include "agent/agent.h"
#include "printing/label_summary.h"
#include "base/text.h"
#include "printing/printer_state.h"
#include "settings/logging.h"

namespace navo {

using namespace std::chrono_literals;

void Agent::Run(const Context& root) {
  printCtx_ = root;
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
    // Ends with the first hello's answer, or when a hello would have timed out.
    auto [firstHello, helloAnswered] = Context::withTimeout(session, deps_.helloDeadline);
    firstHello_ = firstHello;
    helloAnswered_ = helloAnswered;
    pairing_ = cfg.BaseURL + " agent " + std::to_string(cfg.AgentID);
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
  const bool stop = sayHello(ctx, c);
  if (helloAnswered_) helloAnswered_();
  if (stop) return;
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
      refreshPrinterStates(ctx);
    }
    // A tick missed while a slow hello ran is dropped, as tickers do.
    while (nextHello <= Clock::now()) nextHello += deps_.helloPeriod;
    while (nextCheck <= Clock::now()) nextCheck += deps_.printerCheckPeriod;
  }
}

void Agent::jobsLoop(const Context& ctx, const client& c) {
  // A job that names no printer prints on the one the hello names, so the
  // first poll waits for the hello's answer.
  if (firstHello_) firstHello_->waitDone();
  Duration delay = 1s;
  for (;;) {
    if (ctx.done()) return;
    // Results that did not reach Navo Hub go first, oldest first.
    if (sendUnreported(ctx, c)) return;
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
    const Context& printCtx = printCtx_ ? *printCtx_ : Context::background();
    if (auto printed = deps_.print(printCtx, printer, job.Data); !printed) failure = printed.error();
  } else {
    failure = Error("unsupported job format " + clipText(job.Format));
  }

  JobRecord rec;
  rec.ID = job.ID;
  rec.At = deps_.now();
  rec.Printer = Describe(printer);
  rec.OK = !failure;
  if (failure) {
    rec.Error = failure->message();
    rec.Advice = printerAdvice(*failure);
    rec.ErrorKind = errorKindName(*failure);
  }
  if (job.Format.empty() || job.Format == "zpl") rec.Summary = labelSummary(job.Data);
  if (failure) logf("job %d failed: %v", job.ID, *failure);
  else logf("job %d printed on %s", job.ID, rec.Printer);
  const TimePoint at = rec.At;
  {
    std::lock_guard lock(mu_);
    std::vector<JobRecord> next;
    next.reserve(jobHistoryKept);
    next.push_back(std::move(rec));
    for (const auto& r : jobs_) {
      if (next.size() == jobHistoryKept) break;
      next.push_back(r);
    }
    jobs_ = std::move(next);
  }

  // A result that does not get through now (the session ended, or Navo Hub
  // stayed out of reach) is kept and sent before a later poll.
  if (!ctx.done() && report(ctx, c, job.ID, failure, 3)) return;
  keepUnreported({job.ID, failure, at, pairing_});
}

bool Agent::report(const Context& ctx, const client& c, std::int64_t id,
                   const std::optional<Error>& printErr, int attempts) {
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    auto [rctx, cancel] = Context::withTimeout(ctx, deps_.reportDeadline);
    auto sent = c.result(rctx, id, printErr);
    cancel();
    if (sent) return true;
    if (sent.error().is(errNoLongerPaired())) {
      handleErr(sent.error());
      return false;
    }
    if (ctx.done()) return false;
    logf("reporting job %d: %v", id, sent.error());
    if (attempt < attempts) (void)deps_.sleep(Context::background(), deps_.reportPauseUnit * attempt);
  }
  return false;
}

void Agent::keepUnreported(Unreported r) {
  logf("keeping the result of job %d to report later", r.id);
  unreported_.push_back(std::move(r));
  while (unreported_.size() > unreportedKept) {
    logf("result of job %d dropped: more than %d results wait to be reported", unreported_.front().id,
         unreportedKept);
    unreported_.pop_front();
  }
}

bool Agent::sendUnreported(const Context& ctx, const client& c) {
  while (!unreported_.empty() && !ctx.done()) {
    const Unreported& r = unreported_.front();
    if (r.pairing != pairing_) {
      logf("result of job %d dropped: it belongs to an earlier pairing", r.id);
    } else if (deps_.now() - r.at > unreportedMaxAge) {
      logf("result of job %d dropped: not reported for a day", r.id);
    } else {
      auto [rctx, cancel] = Context::withTimeout(ctx, deps_.reportDeadline);
      auto sent = c.result(rctx, r.id, r.printErr);
      cancel();
      if (!sent) {
        const Error& e = sent.error();
        if (e.is(errNoLongerPaired())) return handleErr(e);
        const int status = e.httpStatus();
        if (status < 400 || status > 499 || status == 408 || status == 429) {
          if (!ctx.done()) logf("reporting job %d: %v", r.id, e);
          return false;  // kept; tried again before the next poll
        }
        // Navo Hub read it and said no: sending it again changes nothing.
        logf("result of job %d dropped: Navo Hub refused it: %v", r.id, e);
      }
    }
    unreported_.pop_front();
  }
  return false;
}

}  // namespace navo
