// A network printer named by a host whose name server never answers: the
// lookup counts against the connect limit and ends at once on a stop. Run
// through dead_dns.sh, which provides that name server.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "base/process.h"
#include "printing/print.h"

namespace navo {
namespace {

using namespace std::chrono_literals;

TEST(PrinterLookup, ANameServerThatNeverAnswers) {
  if (getEnv("NAVO_DEAD_DNS") != "1") GTEST_SKIP() << "run through dead_dns.sh";
  // A printer of this run's own: the printer lock is machine-wide, and a
  // run beside this one (another build's suite) would otherwise hold it for
  // its whole 10 s lookup while this one waits.
  const std::string host = "label-printer-" + std::to_string(std::random_device{}()) + ".navo.test";
  struct Case {
    std::optional<Duration> stopAfter;
    Duration within;
    std::string cause;
    std::string kind;  // errorKindName
  } cases[] = {
      // The resolver alone would wait 30 s for each address family.
      {std::nullopt, 11s, "timed out", "timeout"},
      {300ms, 300ms + 1s, "context canceled", ""},
  };
  for (const auto& c : cases) {
    auto [ctx, cancel] = Context::withCancel(Context::background());
    std::thread stopper;
    if (c.stopAfter) stopper = std::thread([&, cancel = cancel] {
      (void)Context::background().wait(*c.stopAfter);
      cancel();
    });
    const auto start = Clock::now();
    auto r = printJobLocked(ctx, PrinterRef{"network", "", host, 0}, "^XA^XZ");
    const auto took = Clock::now() - start;
    if (stopper.joinable()) stopper.join();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), format("couldn't reach the printer at %s:9100: lookup %s: %s", host,
                                          host, c.cause));
    EXPECT_LT(took, c.within) << c.cause;
    EXPECT_EQ(errorKindName(r.error()), c.kind) << c.cause;
  }
}

}  // namespace
}  // namespace navo
