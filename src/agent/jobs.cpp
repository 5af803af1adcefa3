// The session's jobs task: long polls, each batch through the job journal,
// running one job, and reporting every result once (at a quit too).
#include <algorithm>
#include <unordered_set>

#include "agent/agent.h"
#include "base/text.h"
#include "printing/label_summary.h"
#include "printing/printer_state.h"
#include "settings/logging.h"

namespace navo {

using namespace std::chrono_literals;

void Agent::jobsLoop(const Context& ctx, const client& c) {
  Duration delay = 1s;
  for (;;) {
    if (ctx.done()) return;
    // Results that did not reach Navo Hub go first, oldest first.
    if (sendUnreported(ctx, c)) return;
    journal_.idle();
    logJournalNotes();
    if (ctx.done()) return;
    auto batch = c.jobs(ctx, longPollSeconds);
    if (batch) {
      markContact();
      runBatch(ctx, c, *batch);
      delay = 1s;
      continue;
    }
    if (ctx.done()) return;
    if (handleErr(batch.error(), c)) return;
    logf("polling for jobs: %v (retry in %s)", batch.error(), formatDuration(delay));
    if (deps_.sleep(ctx, delay)) return;
    delay = std::min<Duration>(delay * 2, maxRetryDelay);
  }
}

void Agent::runBatch(const Context& ctx, const client& c, const std::vector<Job>& batch) {
  // A job the journal already holds was handed out before: its result is
  // on its way, and it is never printed again.
  std::vector<const Job*> fresh;
  std::vector<std::int64_t> ids;
  std::unordered_set<std::int64_t> seen;
  for (const Job& job : batch) {
    if (journal_.holds(job.ID) || !seen.insert(job.ID).second) {
      logf("job %d was handed out again; it is not printed twice", job.ID);
      continue;
    }
    fresh.push_back(&job);
    ids.push_back(job.ID);
  }
  if (fresh.empty()) return;
  // On disk before the first label goes out.
  journal_.received(ids, pairing_);
  const Context& root = printCtx_ ? *printCtx_ : Context::background();
  for (const Job* job : fresh) {
    // After a quit no new job starts; the rest get their result at once,
    // for the quit to send or the next start to find.
    if (root.done()) {
      logf("job %d failed: %s", job->ID, kStoppedBeforePrinting);
      journal_.done({job->ID, Error(kStoppedBeforePrinting), deps_.now(), pairing_, deps_.monotonic()});
      continue;
    }
    runJob(ctx, c, *job);
  }
  logJournalNotes();
}

Result<std::optional<PrinterRef>> Agent::sessionPrinter() {
  bool known;
  {
    std::lock_guard lock(mu_);
    known = sessionHelloOK_;
  }
  // Until this session's first hello got through, the printer Navo Hub chose
  // is not known: wait for it, at most as long as one hello may take.
  if (!known && firstHello_) (void)firstHello_->wait(deps_.helloDeadline);
  std::lock_guard lock(mu_);
  if (sessionHelloOK_) return printer_;
  const Error why = lastHelloErr_ ? *lastHelloErr_ : Error("Navo Hub has not answered yet");
  return failWrap("couldn't learn this PC's label printer from Navo Hub yet", why);
}

void Agent::runJob(const Context& ctx, const client& c, const Job& job) {
  std::optional<Error> failure;
  std::optional<PrinterRef> printer = job.Printer;
  if (!printer) {
    auto chosen = sessionPrinter();
    if (chosen) printer = *chosen;
    else failure = chosen.error();
  }
  if (failure) {
    // The printer is not known: nothing goes out.
  } else if (job.Format.empty() || job.Format == "zpl") {
    const Context& printCtx = printCtx_ ? *printCtx_ : Context::background();
    journal_.started(job.ID);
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
    jobs_.push_front(std::move(rec));
    if (jobs_.size() > jobHistoryKept) jobs_.pop_back();
  }
  finishJob(ctx, c, {job.ID, failure, at, pairing_, deps_.monotonic()});
}

void Agent::finishJob(const Context& ctx, const client& c, OutboxEntry result) {
  const std::int64_t id = result.id;
  const std::optional<Error> printErr = result.printErr;
  journal_.done(std::move(result));
  // A result that does not get through now (the session ended, or Navo Hub
  // stayed out of reach) stays in the outbox and is sent before a later
  // poll, or by the quit, or after the next start.
  if (!ctx.done() && report(ctx, c, id, printErr, 3)) {
    journal_.reported(id);
    return;
  }
  if (!(printCtx_ && printCtx_->done())) logf("keeping the result of job %d to report later", id);
}

bool Agent::report(const Context& ctx, const client& c, std::int64_t id,
                   const std::optional<Error>& printErr, int attempts) {
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    auto [rctx, cancel] = Context::withTimeout(ctx, deps_.reportDeadline);
    auto sent = c.result(rctx, id, printErr);
    cancel();
    if (sent) return true;
    if (sent.error().is(errNoLongerPaired())) {
      handleErr(sent.error(), c);
      return false;
    }
    if (ctx.done()) return false;
    logf("reporting job %d: %v", id, sent.error());
    if (attempt < attempts) (void)deps_.sleep(Context::background(), deps_.reportPauseUnit * attempt);
  }
  return false;
}

bool Agent::tooOld(const OutboxEntry& e) {
  const Clock::time_point mono = deps_.monotonic();
  if (mono - e.since > unreportedMaxAge) return true;
  // A result from an earlier run has only its saved wall time, which a
  // clock set right soon after a start would make look old.
  return e.earlierRun && mono - startedAt_ > deps_.outboxStartGrace &&
         deps_.now() - e.at > unreportedMaxAge;
}

bool Agent::sendUnreported(const Context& ctx, const client& c) {
  while (!journal_.outbox().empty() && !ctx.done()) {
    const OutboxEntry r = journal_.outbox().front();
    if (r.pairing != pairing_) {
      logf("result of job %d dropped: it belongs to an earlier pairing", r.id);
    } else if (tooOld(r)) {
      logf("result of job %d dropped: not reported for a day", r.id);
    } else {
      auto [rctx, cancel] = Context::withTimeout(ctx, deps_.reportDeadline);
      auto sent = c.result(rctx, r.id, r.printErr);
      cancel();
      if (!sent) {
        const Error& e = sent.error();
        if (e.is(errNoLongerPaired())) return handleErr(e, c);
        const int status = e.httpStatus();
        if (status < 400 || status > 499 || status == 408 || status == 429) {
          if (!ctx.done()) logf("reporting job %d: %v", r.id, e);
          return false;  // kept; tried again before the next poll
        }
        // Navo Hub read it and said no: sending it again changes nothing.
        logf("result of job %d dropped: Navo Hub refused it: %v", r.id, e);
      }
    }
    journal_.reported(r.id);
  }
  return false;
}

void Agent::reportAtQuit(const client& c) {
  if (!journal_.outbox().empty()) {
    auto [ctx, cancel] = Context::withTimeout(Context::background(), deps_.quitLimit);
    (void)sendUnreported(ctx, c);
    cancel();
    for (const auto& e : journal_.outbox())
      logf("the result of job %d waits in the job journal for the next start", e.id);
  }
  journal_.idle();
  logJournalNotes();
}

}  // namespace navo
