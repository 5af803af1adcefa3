// Network printing against a local TCP sink, the backend choice, the lock
// key and the lock within one process.
#include "printing/print.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/crypto.h"
#include "base/text.h"
#include "printing/network_printer.h"
#include "printing/printlock.h"
#include "tests/support/tcp_sink.h"

namespace navo {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<TcpSink> startSink(TcpSink::Options o = {}) {
  auto s = TcpSink::start(o);
  EXPECT_TRUE(s) << (s ? "" : s.error().message());
  return s ? std::move(*s) : nullptr;
}

// A local port with nothing listening on it: connecting is refused at once.
int closedPort() {
  auto s = startSink();
  return s ? s->port() : 1;
}

std::string randomKey() {
  unsigned char b[8];
  EXPECT_TRUE(randomBytes(b, sizeof b));
  return hexLower(b, sizeof b);
}

TEST(NetworkPrinter, BytesArriveExactly) {
  std::string binary(2 << 20, '\0');  // larger than one socket buffer
  for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 131 % 251);
  const std::string cases[] = {"^XA^FO50,50^FDHello^FS^XZ", std::string("\0\r\n\xff", 4), binary, ""};
  auto sink = startSink();
  ASSERT_TRUE(sink);
  for (const auto& payload : cases) ASSERT_TRUE(printNetwork(Context::background(), "127.0.0.1", sink->port(), payload));
  const auto got = sink->waitForPayloads(std::size(cases), 20s);
  ASSERT_EQ(got.size(), std::size(cases));
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(got[i] == cases[i]) << "payload " << i;
}

TEST(NetworkPrinter, AddressForms) {
  const struct { std::string host; std::int64_t port; std::string want; } cases[] = {
      {"fe80::1", 9100, "[fe80::1]:9100"},
      {"192.168.1.50", 6101, "192.168.1.50:6101"},
      {"printer.local", 0, "printer.local:9100"},
      {"10.0.0.7", -5, "10.0.0.7:9100"},
      {"::1", 0, "[::1]:9100"},
  };
  for (const auto& c : cases) EXPECT_EQ(networkAddress(c.host, c.port), c.want);
}

TEST(NetworkPrinter, PortZeroIsTheDefaultPort) {
  auto sink = TcpSink::start({.port = 9100});
  if (!sink) GTEST_SKIP() << "port 9100 is taken here: " << sink.error().message();
  ASSERT_TRUE(printNetwork(Context::background(), "127.0.0.1", 0, "^XA^XZ"));
  EXPECT_EQ((*sink)->waitForPayloads(1, 20s), std::vector<std::string>{"^XA^XZ"});
}

TEST(NetworkPrinter, Failures) {
  const int port = closedPort();
  auto r = printNetwork(Context::background(), "127.0.0.1", port, "^XA^XZ");
  ASSERT_FALSE(r);
  const std::string prefix = "couldn't reach the printer at 127.0.0.1:" + std::to_string(port) + ": ";
  EXPECT_TRUE(startsWith(r.error().message(), prefix)) << r.error().message();
  EXPECT_GT(r.error().message().size(), prefix.size());
  EXPECT_STREQ(errorKindName(r.error()), "connect");

  r = printNetwork(Context::background(), "", 9100, "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "the network printer has no address");

  r = printNetwork(Context::background(), "127.0.0.1", 70000, "x");
  ASSERT_FALSE(r);
  EXPECT_TRUE(startsWith(r.error().message(), "couldn't reach the printer at 127.0.0.1:70000: "));
}

TEST(NetworkPrinter, StalledPrinterHitsTheDeadline) {
  // The printer takes the connection but no data; the write must give up
  // at the deadline instead of hanging the caller.
  auto sink = startSink({.stall = true});
  ASSERT_TRUE(sink);
  const std::string big(64 << 20, 'Z');
  auto r = printNetworkWithin(Context::background(), "127.0.0.1", sink->port(), big, 5s, 300ms);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "sending to the printer at " + sink->address() + " failed: timed out");
}

TEST(PrintJob, BackendChoiceAndErrors) {
  const struct { std::optional<PrinterRef> ref; std::string want; } cases[] = {
      {std::nullopt, "no printer chosen — pick one in Navo Hub → Settings → Printers"},
      {PrinterRef{"system", "", "", 0}, "the job didn't name a printer"},
      {PrinterRef{"System", "Zebra", "", 0}, "unknown printer kind \"System\""},
      {PrinterRef{"", "Zebra", "", 0}, "unknown printer kind \"\""},
      {PrinterRef{"usb\n", "", "", 0}, "unknown printer kind \"usb\\n\""},
      {PrinterRef{"network", "", "", 9100}, "the network printer has no address"},
  };
  for (const auto& c : cases) {
    using Print = Result<PrinterState> (*)(const std::optional<PrinterRef>&, std::string_view, const PrintOptions&);
    for (Print print : {Print(&printJob), Print(&printJobLocked)}) {
      auto r = print(c.ref, "^XA^XZ", PrintOptions{});
      ASSERT_FALSE(r) << c.want;
      EXPECT_EQ(r.error().message(), c.want);
    }
  }
}

TEST(PrintJob, NetworkKindReachesThePrinter) {
  auto sink = startSink();
  ASSERT_TRUE(sink);
  const PrinterRef ref{"network", "ignored name", "127.0.0.1", sink->port()};
  ASSERT_TRUE(printJob(ref, "first"));
  ASSERT_TRUE(printJobLocked(ref, "second"));
  EXPECT_EQ(sink->waitForPayloads(2, 20s), (std::vector<std::string>{"first", "second"}));
}

TEST(PrintJob, SystemKindGoesToTheSystemPrinterByItsExactName) {
  // No such printer exists here; the error shows that the name was used as
  // stored (spaces kept, quoted) and that nothing claimed success.
  const std::string name = " navo-missing-" + randomKey() + " ";
  auto r = printJob(PrinterRef{"system", name, "", 0}, "^XA^XZ");
  ASSERT_FALSE(r);
  EXPECT_TRUE(startsWith(r.error().message(), "printer " + quote(name) + " not found on this PC: "))
      << r.error().message();
}

TEST(PrintJob, RealPrinterListIsSortedWithOneDefaultAtMost) {
  auto list = listPrinters();
  if (!list) {
    EXPECT_FALSE(list.error().message().empty());
    return;
  }
  int defaults = 0;
  for (std::size_t i = 0; i < list->size(); ++i) {
    if (i > 0) {
      EXPECT_LT((*list)[i - 1].Name, (*list)[i].Name);
    }
    defaults += (*list)[i].IsDefault ? 1 : 0;
  }
  EXPECT_LE(defaults, 1);
}

TEST(PrintLock, KeyIsTheHashOfTheLabel) {
  const PrinterRef zebra{"system", "Zebra ZD421", "", 0};
  // printf 'Zebra ZD421' | sha256sum
  EXPECT_EQ(printLockKey(zebra), "a5ca49ccf3b57154");
  const PrinterRef port0{"network", "", "10.0.0.7", 0};
  const PrinterRef port9100{"network", "a name", "10.0.0.7", 9100};
  // printf '10.0.0.7:9100 (network)' | sha256sum
  EXPECT_EQ(printLockKey(port0), "2f4d331ad1f5d240");
  EXPECT_EQ(printLockKey(port9100), printLockKey(port0));
  EXPECT_NE(printLockKey(PrinterRef{"system", "zebra zd421", "", 0}), printLockKey(zebra));
  EXPECT_NE(printLockKey(PrinterRef{"network", "", "10.0.0.7", 9101}), printLockKey(port0));
}

TEST(PrintLock, ReturnsTheActionsResult) {
  const std::string key = randomKey();
  int runs = 0;
  EXPECT_TRUE(withPrinterLock(key, 1s, [&]() -> Result<> { ++runs; return {}; }));
  auto r = withPrinterLock(key, 1s, [&]() -> Result<> { ++runs; return fail("paper out"); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "paper out");
  EXPECT_EQ(runs, 2);
}

TEST(PrintLock, SameKeyWaitsOtherKeysDoNot) {
  const std::string key = randomKey();
  std::atomic<bool> held{false}, release{false};
  std::thread holder([&] {
    (void)withPrinterLock(key, 5s, [&]() -> Result<> {
      held = true;
      while (!release) std::this_thread::sleep_for(5ms);
      return {};
    });
  });
  // Lets the holder go on every path out of the test.
  struct Join {
    std::atomic<bool>& release;
    std::thread& t;
    ~Join() {
      release = true;
      t.join();
    }
  } join{release, holder};
  while (!held) std::this_thread::sleep_for(5ms);

  bool ran = false;
  auto busy = withPrinterLock(key, 100ms, [&]() -> Result<> { ran = true; return {}; });
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().message(), "the printer is busy with another label; try again");
  EXPECT_FALSE(ran);
  EXPECT_TRUE(withPrinterLock(randomKey(), 100ms, [&]() -> Result<> { ran = true; return {}; }));
  EXPECT_TRUE(ran);

  // A stop or a deadline ends the wait long before its limit, and the print doesn't run.
  ran = false;
  for (const bool cancelled : {true, false}) {
    SCOPED_TRACE(cancelled ? "stopped" : "deadline");
    auto [ctx, cancel] = cancelled ? Context::withCancel(Context::background())
                                   : Context::withTimeout(Context::background(), 200ms);
    std::thread stopper([&, cancel = cancel] {
      std::this_thread::sleep_for(200ms);
      if (cancelled) cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    auto stopped = withPrinterLock(ctx, key, 20s, [&]() -> Result<> { ran = true; return {}; });
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    ASSERT_FALSE(stopped);
    EXPECT_TRUE(stopped.error().is(cancelled ? errCanceled() : errDeadlineExceeded())) << stopped.error().message();
    EXPECT_TRUE(stopped.error().message().starts_with("waiting for the printer: ")) << stopped.error().message();
    cancel();
  }
  EXPECT_FALSE(ran);

  // A waiter gets the lock once the holder lets go.
  std::thread releaser([&] {
    std::this_thread::sleep_for(100ms);
    release = true;
  });
  EXPECT_TRUE(withPrinterLock(key, 10s, [] { return Result<>{}; }));
  releaser.join();
}

}  // namespace
}  // namespace navo
