// Status queries to network label printers and the checked print around
// them. ~HQES comes first: a printer with its media out or head open may
// not answer ~HS at all, and would then pass for a silent one; ~HS follows
// only for a printer that reports no error, for its pause flag (older
// firmware has no pause bit in ~HQES).
//
// The 2 s limit bounds what a label waits for; it says nothing of whether
// the printer answers. A slow printer, or a PC too busy to hear it in
// time, is no silent printer: only two queries in a row without an answer
// make one. The printer check, which no label waits for, gives its query
// longer; it still closes it before it returns, so that a printer that
// serves one connection at a time is never held by a query of ours.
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
// What the printer check's query waits for an answer, in all.
constexpr auto checkLimit = std::chrono::milliseconds(5000);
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

// What this run learnt of each printer's answering, by address.
class AnswerBook {
 public:
  enum class Verdict { unasked, answers, silent };

  Verdict consult(const std::string& address) {
    std::lock_guard lock(mu_);
    auto it = book_.find(address);
    if (it == book_.end()) return Verdict::unasked;
    const Entry& e = it->second;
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
    ++e.misses;
    e.at = Clock::now();
  }

 private:
  struct Entry {
    bool answered = false;  // answered a query in this run
    int misses = 0;         // queries in a row that got no answer
    Clock::time_point at;   // when the last of them went unanswered
  };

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
                                       std::chrono::milliseconds limit) {
  if (port <= 0) port = defaultPrinterPort;
  const std::string address = networkAddress(host, port);
  const auto asked = Clock::now();
  auto conn = TRY(TcpConn::dial(ctx, host, port, limit));
  (void)conn.setDeadline(asked + limit);
  std::string got;
  const Replies r = conn.writeAll(kHostQueryErrors) ? readFrames(conn, got, 1) : Replies::ended;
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
  switch (answerBook().consult(address)) {
    case AnswerBook::Verdict::answers: break;
    case AnswerBook::Verdict::silent: return PrinterReading{};
    default: return std::nullopt;
  }
  auto state = askNetworkPrinter(ctx, host, port, std::max(limit, checkLimit));
  if (!state) return PrinterReading{{PrinterCondition::offline, {}}};
  // No answer in time: nothing new (the state seen last stays).
  if (!state->known()) return std::nullopt;
  return PrinterReading{*state};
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
