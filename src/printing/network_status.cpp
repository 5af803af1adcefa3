// Status queries to network label printers and the checked print around
// them. ~HQES comes first: a printer with its media out or head open may
// not answer ~HS at all, and would then pass for a silent one; ~HS follows
// only for a printer that reports no error, for its pause flag (older
// firmware has no pause bit in ~HQES).
//
// The 2 s limit bounds what a label waits for; it says nothing of whether
// the printer answers. A slow printer, or a PC too busy to hear it in
// time, is no silent printer: only two queries in a row without an answer
// make one, and the printer check's query stays open for a late answer
// (until the next look or label), which counts as one.
#include "printing/network_status.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "base/text.h"
#include "printing/network_printer.h"
#include "net/tcp.h"
#include "printing/zpl_status.h"

namespace navo {
namespace {

using Clock = TcpConn::Clock;

// A silent printer is asked again after this long: a print server may
// have been replaced by one that answers.
constexpr auto silentFor = std::chrono::minutes(30);
// How long a query that missed its limit stays open for its late answer
// (unless a label to the printer comes first).
constexpr auto lateFor = std::chrono::seconds(30);
// Queries in a row without an answer that make a printer a silent one:
// one can be a slow moment.
constexpr int silentAfter = 2;

// How a query's reading of its replies ended.
enum class Replies { complete, timedOut, ended };

// Reads until `frames` complete replies are in, the printer ends the
// connection, or the deadline passes.
Replies readFrames(TcpConn& conn, std::string& got, std::size_t frames) {
  char buf[1024];
  while (completeFrames(got) < frames) {
    auto n = conn.readSome(buf, sizeof buf);
    if (!n) return n.error().is(errTimedOut()) ? Replies::timedOut : Replies::ended;
    if (*n == 0) return Replies::ended;
    got.append(buf, *n);
  }
  return Replies::complete;
}

// The state an ~HQES reply gives; none when it didn't come whole or can't
// be read (a printer that answers with something else is as good as silent).
std::optional<PrinterState> errorsIn(Replies r, std::string_view got) {
  if (r != Replies::complete) return std::nullopt;
  auto errors = parseHostQueryErrors(got);
  return errors ? std::optional<PrinterState>(*errors) : std::nullopt;
}

// What this run learnt of each printer's answering, by address, with the
// query still awaiting its answer.
class AnswerBook {
 public:
  enum class Verdict { unasked, answers, awaiting, silent };

  // The verdict on a printer, reading what a parked query got by now. With
  // `late`, the late answer it got is handed over there (once), aged from
  // its asking.
  Verdict consult(const std::string& address, std::optional<PrinterReading>* late = nullptr) {
    std::lock_guard lock(mu_);
    auto it = book_.find(address);
    if (it == book_.end()) return Verdict::unasked;
    Entry& e = it->second;
    if (e.pending) look(e, false);
    if (late && e.late) {
      *late = PrinterReading{e.late->state, Clock::now() - e.late->asked};
      e.late.reset();
    }
    if (e.pending) return Verdict::awaiting;
    if (e.misses >= silentAfter) return Clock::now() - e.at >= silentFor ? Verdict::unasked : Verdict::silent;
    return e.answered ? Verdict::answers : Verdict::unasked;
  }
  void noteAnswer(const std::string& address) {
    std::lock_guard lock(mu_);
    book_[address] = Entry{.answered = true};
  }
  void noteMiss(const std::string& address) {
    std::lock_guard lock(mu_);
    Entry& e = book_[address];
    e.pending.reset();
    miss(e);
  }
  // A query that got no answer within its limit, kept open for a late one.
  void park(const std::string& address, TcpConn conn, std::string got, Clock::time_point asked) {
    std::lock_guard lock(mu_);
    Entry& e = book_[address];
    e.pending = Pending{std::move(conn), std::move(got), asked};
    e.late.reset();
  }
  // Closes a parked query before a label goes to the printer (one that
  // serves a connection at a time would hold the label back behind it),
  // taking its answer if it came.
  void release(const std::string& address) {
    std::lock_guard lock(mu_);
    auto it = book_.find(address);
    if (it != book_.end() && it->second.pending) look(it->second, true);
  }

 private:
  struct Pending {
    TcpConn conn;
    std::string got;
    Clock::time_point asked;
  };
  struct Late {
    PrinterState state;
    Clock::time_point asked;
  };
  struct Entry {
    bool answered = false;  // answered a query in this run (late counts)
    int misses = 0;         // queries in a row that got no answer
    Clock::time_point at;   // when the last of them went unanswered
    std::optional<Pending> pending;
    std::optional<Late> late;
  };

  static void miss(Entry& e) {
    ++e.misses;
    e.at = Clock::now();
  }

  // Reads what the parked query got by now, without waiting: its answer
  // (by ~HQES alone: ~HS is not asked this late), or a miss once the
  // printer ended the connection, the wait is over, or `closing`. mu_ held.
  void look(Entry& e, bool closing) {
    Pending& p = *e.pending;
    (void)p.conn.setDeadline(Clock::now());
    const Replies r = readFrames(p.conn, p.got, 1);
    if (r == Replies::timedOut && !closing && Clock::now() - p.asked < lateFor) return;
    if (const auto errors = errorsIn(r, p.got)) {
      const auto asked = p.asked;
      e = Entry{.answered = true, .late = Late{*errors, asked}};
      return;
    }
    e.pending.reset();
    miss(e);
  }

  std::mutex mu_;
  std::map<std::string, Entry> book_;
};

AnswerBook& answerBook() {
  static AnswerBook* book = new AnswerBook();  // never destroyed: prints may run at exit
  return *book;
}

}  // namespace

std::string networkPrinterName(const std::string& host, std::int64_t port) {
  return "the label printer at " + clipText(networkAddress(host, port));
}

bool networkPrinterAnswers(const std::string& host, std::int64_t port) {
  if (port <= 0) port = defaultPrinterPort;
  return answerBook().consult(networkAddress(host, port)) == AnswerBook::Verdict::answers;
}

Result<PrinterState> askNetworkPrinter(const Context& ctx, const std::string& host, std::int64_t port,
                                       std::chrono::milliseconds limit, bool waitLate) {
  if (port <= 0) port = defaultPrinterPort;
  const std::string address = networkAddress(host, port);
  const auto asked = Clock::now();
  auto conn = TRY(TcpConn::dial(ctx, host, port, limit));
  (void)conn.setDeadline(asked + limit);
  std::string got;
  const Replies r = conn.writeAll(kHostQueryErrors) ? readFrames(conn, got, 1) : Replies::ended;
  if (r == Replies::timedOut && waitLate) {
    answerBook().park(address, std::move(conn), std::move(got), asked);
    return PrinterState{};
  }
  const auto errors = errorsIn(r, got);
  if (!errors) {
    answerBook().noteMiss(address);
    return PrinterState{};
  }
  answerBook().noteAnswer(address);
  if (errors->problem()) return *errors;
  got.clear();
  if (!conn.writeAll(kHostStatus) || readFrames(conn, got, 2) != Replies::complete) return *errors;
  auto flags = parseHostStatus(got);
  return flags ? *flags : *errors;
}

std::optional<PrinterReading> readNetworkPrinter(const Context& ctx, const std::string& host, std::int64_t port,
                                                 std::chrono::milliseconds limit) {
  if (port <= 0) port = defaultPrinterPort;
  const std::string address = networkAddress(host, port);
  std::optional<PrinterReading> late;
  const AnswerBook::Verdict verdict = answerBook().consult(address, &late);
  if (late) return late;
  switch (verdict) {
    case AnswerBook::Verdict::answers: break;
    case AnswerBook::Verdict::silent: return PrinterReading{};
    default: return std::nullopt;
  }
  auto state = askNetworkPrinter(ctx, host, port, limit, true);
  if (!state) return PrinterReading{{PrinterCondition::offline, {}}, {}};
  // No answer in time: the next look takes the late one, if it comes.
  if (!state->known()) return std::nullopt;
  return PrinterReading{*state, {}};
}

namespace {

// The label on a connection of its own, then the printer's end of it: a
// reset means the printer dropped the label. A printer that keeps the
// connection open past the status limit is taken at its word.
Result<> sendLabel(const Context& ctx, const std::string& host, std::int64_t port, std::string_view data,
                   Clock::duration connectLimit, const NetworkLimits& limits) {
  const std::string shown = clipText(networkAddress(host, port));
  auto conn = TcpConn::dial(ctx, host, port, connectLimit);
  if (!conn) {
    // The kind (no connection, no answer in time) words it for the page.
    Error e = Error(format("couldn't reach the printer at %s: %v", shown, conn.error())).withKind(conn.error().kind());
    // A print the program stopped says nothing of the printer.
    return fail(ctx.done() ? e : withPrinterState({PrinterCondition::offline, {}}, e.message()).withKind(e.kind()));
  }
  (void)conn->setDeadline(Clock::now() + limits.io);
  if (auto w = conn->writeAll(data); !w) return failf("sending to the printer at %s failed: %v", shown, w.error());
  // A connection the printer already reset can't even be half-closed.
  const std::string reset = networkPrinterName(host, port) + " reset the connection during the send";
  if (!conn->closeWrite()) return fail(reset);
  (void)conn->setDeadline(Clock::now() + limits.status);
  char buf[512];
  for (;;) {
    auto n = conn->readSome(buf, sizeof buf);
    if (n && *n > 0) continue;
    if (!n && !n.error().is(errTimedOut())) return fail(reset);
    return {};
  }
}

}  // namespace

Result<PrinterState> printNetworkChecked(const Context& ctx, const std::string& host, std::int64_t port,
                                         std::string_view data, const NetworkLimits& limits) {
  if (host.empty()) return fail("the network printer has no address");
  if (port <= 0) port = defaultPrinterPort;
  const std::string address = networkAddress(host, port);
  const std::string name = networkPrinterName(host, port);
  using Verdict = AnswerBook::Verdict;
  // A check's query still open for a late answer is closed first: a
  // printer that serves one connection at a time would hold the label
  // back behind it. (The print's own queries don't wait past the limit.)
  answerBook().release(address);
  const Verdict verdict = answerBook().consult(address);
  const bool ask = verdict == Verdict::unasked || verdict == Verdict::answers;

  // The query's connecting counts against the label's connect limit, so
  // that a printer out of reach still fails within that limit.
  const auto start = Clock::now();
  PrinterState seen;
  if (ask) {
    // A query that can't connect says nothing the label's own connect won't.
    if (auto before = askNetworkPrinter(ctx, host, port, limits.status)) {
      seen = *before;
      if (seen.problem()) return fail(printerProblem(name, seen));
    }
  }

  answerBook().release(address);
  const auto connectLeft = std::max<Clock::duration>(limits.connect - (Clock::now() - start), Clock::duration::zero());
  TRY(sendLabel(ctx, host, port, data, connectLeft, limits));

  // Asked again only while it counts as answering.
  if (ask && answerBook().consult(address) == Verdict::answers) {
    if (auto after = askNetworkPrinter(ctx, host, port, limits.status); after && after->known()) {
      seen = *after;
      if (seen.problem()) return fail(printerProblem(name, seen));
    }
  }
  return seen;
}

}  // namespace navo
