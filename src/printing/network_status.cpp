// Status queries to network label printers and the checked print around
// them. ~HQES comes first: a printer with its media out or head open may
// not answer ~HS at all, and would then pass for a silent one; ~HS follows
// only for a printer that reports no error, for its pause flag (older
// firmware has no pause bit in ~HQES).
#include "printing/network_status.h"

#include <algorithm>
#include <map>
#include <mutex>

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

// What this run learnt of each printer's answering, by address.
class AnswerBook {
 public:
  bool worthAsking(const std::string& address) {
    std::lock_guard lock(mu_);
    auto it = book_.find(address);
    return it == book_.end() || it->second.answers || Clock::now() - it->second.at >= silentFor;
  }
  bool answers(const std::string& address) {
    std::lock_guard lock(mu_);
    auto it = book_.find(address);
    return it != book_.end() && it->second.answers;
  }
  void note(const std::string& address, bool answers) {
    std::lock_guard lock(mu_);
    book_[address] = {answers, Clock::now()};
  }

 private:
  struct Entry {
    bool answers = false;
    Clock::time_point at;
  };
  std::mutex mu_;
  std::map<std::string, Entry> book_;
};

AnswerBook& answerBook() {
  static AnswerBook* book = new AnswerBook();  // never destroyed: prints may run at exit
  return *book;
}

// Reads until `frames` complete replies are in, the printer ends the
// connection, or the deadline passes; false when they didn't all come.
bool readFrames(TcpConn& conn, std::string& got, std::size_t frames) {
  char buf[1024];
  while (completeFrames(got) < frames) {
    auto n = conn.readSome(buf, sizeof buf);
    if (!n || *n == 0) return false;
    got.append(buf, *n);
  }
  return true;
}

}  // namespace

std::string networkPrinterName(const std::string& host, std::int64_t port) {
  return "the label printer at " + clipText(networkAddress(host, port));
}

bool networkPrinterAnswers(const std::string& host, std::int64_t port) {
  return answerBook().answers(networkAddress(host, port));
}

Result<PrinterState> askNetworkPrinter(const Context& ctx, const std::string& host, std::int64_t port,
                                       std::chrono::milliseconds limit) {
  if (port <= 0) port = defaultPrinterPort;
  const auto until = Clock::now() + limit;
  auto conn = TRY(TcpConn::dial(ctx, host, port, limit));
  (void)conn.setDeadline(until);
  std::string got;
  if (!conn.writeAll(kHostQueryErrors) || !readFrames(conn, got, 1)) return PrinterState{};
  auto errors = parseHostQueryErrors(got);
  if (!errors) return PrinterState{};
  if (errors->problem()) return *errors;
  got.clear();
  if (!conn.writeAll(kHostStatus) || !readFrames(conn, got, 2)) return *errors;
  auto flags = parseHostStatus(got);
  return flags ? *flags : *errors;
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
  const bool ask = answerBook().worthAsking(address);

  // The query's connecting counts against the label's connect limit, so
  // that a printer out of reach still fails within that limit.
  const auto start = Clock::now();
  PrinterState seen;
  if (ask) {
    // A query that can't connect says nothing the label's own connect won't.
    if (auto before = askNetworkPrinter(ctx, host, port, limits.status)) {
      seen = *before;
      answerBook().note(address, seen.known());
      if (seen.problem()) return fail(printerProblem(name, seen));
    }
  }

  const auto connectLeft = std::max<Clock::duration>(limits.connect - (Clock::now() - start), Clock::duration::zero());
  TRY(sendLabel(ctx, host, port, data, connectLeft, limits));

  if (ask && answerBook().answers(address)) {
    if (auto after = askNetworkPrinter(ctx, host, port, limits.status); after && after->known()) {
      seen = *after;
      if (seen.problem()) return fail(printerProblem(name, seen));
    }
  }
  return seen;
}

}  // namespace navo
