// The client over real HTTP against a misbehaving Navo Hub on 127.0.0.1.
#include <gtest/gtest.h>

#include "agent/client.h"
#include "tools/hubsim/hubsim.h"

namespace navo {
namespace {

using namespace std::chrono_literals;

class ClientWire : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(hub.start());
    hub.acceptToken("tok");
  }
  // A short request limit stands in for the 45-second one.
  client paired(std::chrono::milliseconds limit = 2s) {
    return client(hub.baseURL(), "tok", http, limit);
  }
  HubSim hub;
  std::shared_ptr<HttpClient> http = newHttpClient();
  Context ctx = Context::background();
};

TEST_F(ClientWire, BadRepliesGiveErrorsNotCrashes) {
  struct Case { SimFault fault; std::string wantPrefix; } cases[] = {
      {SimFault::serverErrorHtml(), "Navo Hub answered 500"},
      {SimFault::malformedJSON(), "unexpected reply from Navo Hub: "},
      {SimFault::truncatedJSON(), "unexpected reply from Navo Hub: "},
      // Only the first 4 MiB is read, which then doesn't decode.
      {SimFault::hugeBody(5 << 20), "unexpected reply from Navo Hub: "},
      {SimFault::reply(400, R"({"error":"printer list too long"})"), "printer list too long"},
      {SimFault::unauthorized(), "this PC is no longer paired with Navo Hub"},
  };
  for (auto& c : cases) {
    hub.injectFault("/api/print-agent/hello", c.fault);
    auto r = paired().hello(ctx, "PC", {});
    ASSERT_FALSE(r) << c.wantPrefix;
    EXPECT_EQ(r.error().message().rfind(c.wantPrefix, 0), 0u) << r.error().message();
  }
}

TEST_F(ClientWire, SilentOrVanishingServerEndsWithinTheLimit) {
  hub.injectFault("/api/print-agent/jobs", SimFault::hang());
  const auto start = Clock::now();
  auto r = paired(1s).jobs(ctx, 25);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(errDeadlineExceeded())) << r.error().message();
  EXPECT_LT(Clock::now() - start, 15s);

  hub.injectFault("/api/print-agent/jobs", SimFault::drop());
  auto dropped = paired().jobs(ctx, 25);
  ASSERT_FALSE(dropped);
  EXPECT_FALSE(dropped.error().message().empty());
  EXPECT_EQ(dropped.error().httpStatus(), 0);
}

TEST_F(ClientWire, CancellingEndsALongPollAtOnce) {
  auto [poll, cancel] = Context::withCancel(ctx);
  std::thread canceller([cancel = cancel] {
    std::this_thread::sleep_for(200ms);
    cancel();
  });
  const auto start = Clock::now();
  auto r = client(hub.baseURL(), "tok", http).jobs(poll, 25);
  canceller.join();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(errCanceled())) << r.error().message();
  EXPECT_LT(Clock::now() - start, 15s);  // the hub would have held it 25 s
}

TEST_F(ClientWire, ConflictOnFinishCarriesReceived) {
  hub.injectFault("/api/print-agent/files", SimFault::conflict(2));
  fileResp reply;
  auto r = paired().finishFile(ctx, "u-1", 4, "scan.pdf", reply);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().httpStatus(), 409);
  EXPECT_EQ(reply.Received, 2);
}

}  // namespace
}  // namespace navo
