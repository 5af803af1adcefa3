// Linux printers through CUPS: each label is one raw job (no filters, so
// the bytes reach the printer as they are), and the destinations list with
// the default one marked. Without a running scheduler, or without libcups,
// both fail plainly.
#include "printing/cups_posix.h"
#include "base/text.h"
#include "printing/print.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "settings/logging.h"

namespace navo {
namespace {

constexpr int connectMillis = 10000;
const char* const documentName = "Navo Hub label";

std::string cupsError() {
  const char* s = cups().lastErrorString();
  return s && *s ? s : "unknown CUPS error";
}

bool failed(ipp_status_t st) { return st > IPP_STATUS_OK_CONFLICTING; }

// The scheduler connection, closed last.
class Connection {
 public:
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    if (http_) cups().close(http_);
  }
  Result<> open() {
    const CupsCalls& c = cups();
    if (!c.missing.empty()) return failf("CUPS isn't available on this PC (%s)", c.missing);
    const char* server = c.server();
    http_ = c.connect(server, c.port(), nullptr, AF_UNSPEC, c.encryption(), 1, connectMillis, nullptr);
    if (http_) return {};
    // CUPS's own error text after a failed connect is a stale errno; the
    // address it tried says more.
    return failf("the CUPS scheduler isn't running (no answer from %s)", server ? server : "");
  }
  http_t* get() const { return http_; }

 private:
  http_t* http_ = nullptr;
};

// The destination and its details, and the job once created: a job that
// did not get its whole label is cancelled rather than left to print a part.
class Job {
 public:
  explicit Job(http_t* http) : http_(http) {}
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;
  ~Job() {
    if (id_ > 0 && !finished_) cups().cancelDestJob(http_, dest_, id_);
    if (info_) cups().freeDestInfo(info_);
    if (dest_) cups().freeDests(1, dest_);
  }
  http_t* http_;
  cups_dest_t* dest_ = nullptr;
  cups_dinfo_t* info_ = nullptr;
  int id_ = 0;
  bool finished_ = false;
};

// The job's state, none when the scheduler no longer lists it.
std::optional<ipp_jstate_t> jobState(http_t* http, const std::string& queue, int id) {
  cups_job_t* jobs = nullptr;
  const int n = cups().getJobs(http, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
  std::optional<ipp_jstate_t> state;
  for (int i = 0; i < n; ++i)
    if (jobs[i].id == id) state = jobs[i].state;
  if (jobs) cups().freeJobs(n, jobs);
  return state;
}

// Follows the job until it completed, was cancelled or aborted, or its
// printer stopped (it is then cancelled, so that it can't print later,
// unseen), for followMillis at most.
Result<> followJob(const Context& ctx, http_t* http, Job& job, const std::string& queue, const std::string& instance,
                   const std::string& shown) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(cups().followMillis);
  for (;;) {
    const auto state = jobState(http, queue, job.id_);
    if (!state || *state == IPP_JSTATE_COMPLETED) return {};
    if (*state == IPP_JSTATE_CANCELED) return failf("%s: the label was cancelled in CUPS", shown);
    if (*state == IPP_JSTATE_ABORTED) return failf("%s: CUPS gave up on the label (aborted)", shown);
    PrinterState printer{PrinterCondition::error, "the job stopped"};
    if (*state != IPP_JSTATE_STOPPED) {
      cups_dest_t* now = cups().getNamedDest(http, queue.c_str(), instance.empty() ? nullptr : instance.c_str());
      printer = now ? cupsDestState(now) : PrinterState{};
      if (now) cups().freeDests(1, now);
    }
    if (printer.problem()) {
      cups().cancelDestJob(http, job.dest_, job.id_);
      return fail(printerProblem(shown, printer));
    }
    if (std::chrono::steady_clock::now() >= until || ctx.wait(std::chrono::milliseconds(cups().pollMillis))) {
      logf("%s: the label is still in the CUPS queue (job %d)", shown, job.id_);
      return {};
    }
  }
}

}  // namespace

Result<PrinterState> printSystem(const Context& ctx, const std::string& name, std::string_view data,
                                 const PrintOptions& options) {
  // The name may come from Navo Hub: the errors quote a part of it.
  const std::string shown = clipText(name);
  Connection conn;
  if (auto c = conn.open(); !c) return failf("printer %q not found on this PC: %v", shown, c.error());

  // "queue/instance" names an lpoptions instance of a queue.
  const auto slash = name.find('/');
  const std::string queue = name.substr(0, slash);
  const std::string instance = slash == std::string::npos ? "" : name.substr(slash + 1);
  Job job(conn.get());
  job.dest_ = cups().getNamedDest(conn.get(), queue.c_str(), instance.empty() ? nullptr : instance.c_str());
  if (!job.dest_) return failf("printer %q not found on this PC: %s", shown, cupsError());
  // A stopped queue or a printer that reports a problem would keep the job
  // and print it whenever it comes back, long after the label was given up.
  PrinterState state;
  if (options.askPrinter) {
    state = cupsDestState(job.dest_);
    if (state.problem()) return fail(printerProblem(format("printer %q", shown), state));
  }

  job.info_ = cups().copyDestInfo(conn.get(), job.dest_);
  if (!job.info_) return failf("printer %q refused the job: %s", shown, cupsError());
  if (failed(cups().createDestJob(conn.get(), job.dest_, job.info_, &job.id_, documentName, 0, nullptr)) ||
      job.id_ <= 0)
    return failf("printer %q refused the job: %s", shown, cupsError());

  if (cups().startDestDocument(conn.get(), job.dest_, job.info_, job.id_, documentName,
                               CUPS_FORMAT_RAW, 0, nullptr, 1) != HTTP_STATUS_CONTINUE)
    return failf("printer %q: %s", shown, cupsError());
  if (!data.empty() &&
      cups().writeRequestData(conn.get(), data.data(), data.size()) != HTTP_STATUS_CONTINUE)
    return failf("writing to printer %q failed: %s", shown, cupsError());
  const ipp_status_t st = cups().finishDestDocument(conn.get(), job.dest_, job.info_);
  // Once the document is closed the job belongs to the scheduler, whatever it answered.
  job.finished_ = true;
  if (failed(st)) return fail(cupsError());
  if (options.askPrinter) TRY(followJob(ctx, conn.get(), job, queue, instance, format("printer %q", shown)));
  return state;
}

Result<std::vector<LocalPrinter>> listPrinters() {
  Connection conn;
  TRY(conn.open());
  cups_dest_t* dests = nullptr;
  const int n = cups().getDests(conn.get(), &dests);
  if (n <= 0) {
    // No destinations is an empty list; a scheduler that failed to answer is not.
    const ipp_status_t st = cups().lastError();
    if (dests) cups().freeDests(n, dests);
    if (failed(st) && st != IPP_STATUS_ERROR_NOT_FOUND) return fail(cupsError());
    return std::vector<LocalPrinter>{};
  }
  std::vector<LocalPrinter> out;
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    std::string name = dests[i].name ? dests[i].name : "";
    if (name.empty()) continue;
    if (dests[i].instance && *dests[i].instance) name += std::string("/") + dests[i].instance;
    out.push_back(LocalPrinter{std::move(name), dests[i].is_default != 0});
  }
  cups().freeDests(n, dests);
  std::sort(out.begin(), out.end(),
            [](const LocalPrinter& a, const LocalPrinter& b) { return a.Name < b.Name; });
  return out;
}

}  // namespace navo
