// The client over real HTTP against a misbehaving Navo Hub on 127.0.0.1.
#include <gtest/gtest.h>

#include <functional>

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
      // Only the first 4 MiB is read, and none of it is used.
      {SimFault::hugeBody(5 << 20), "Navo Hub's reply was larger than 4 MiB; nothing in it was used"},
      {SimFault::reply(400, R"({"error":"printer list too long"})"), "printer list too long"},
      {SimFault::unauthorized(), "this PC is no longer paired with Navo Hub"},
      // Outside text in an error is cut short.
      {SimFault::reply(400, R"({"error":")" + std::string(1 << 20, 'e') + R"("})"),
       std::string(200, 'e') + "…"},
      {SimFault::reply(200, R"({"shop_name":"x)" + std::string(3 << 20, 'x')),
       "unexpected reply from Navo Hub: "},
  };
  for (auto& c : cases) {
    hub.injectFault("/api/print-agent/hello", c.fault);
    auto r = paired().hello(ctx, "PC", {});
    ASSERT_FALSE(r) << c.wantPrefix;
    EXPECT_EQ(r.error().message().rfind(c.wantPrefix, 0), 0u) << r.error().message().substr(0, 300);
    EXPECT_LE(r.error().message().size(), 300u) << c.wantPrefix.substr(0, 40);
  }
}

template <typename T>
Result<> outcome(const Result<T>& r) {
  if (!r) return fail(r.error());
  return {};
}

// The hub reads the request, then closes the connection without a reply. A
// request whose second copy is harmless goes once more; the pairing request
// (its code works once) and the others go once, and fail as the network
// failure they are.
TEST_F(ClientWire, OnlyHarmlessRequestsAreSentTwice) {
  hub.addPairingCode("ABC123", "tok", 7);
  struct Case {
    std::string path;
    std::function<Result<>(const client&)> call;
    std::size_t sends;
  } cases[] = {
      {"/api/print-agent/jobs", [&](const client& c) { return outcome(c.jobs(ctx, 0)); }, 2},
      {"/api/print-agent/jobs/42", [&](const client& c) { return c.result(ctx, 42, std::nullopt); }, 2},
      {"/api/print-agent/pair",
       [&](const client&) {
         return outcome(client(hub.baseURL(), "", http, 2s).pair(ctx, "ABC123", "PC"));
       },
       1},
      {"/api/print-agent/files/u-1",
       [&](const client& c) { return c.putPiece(ctx, "u-1", 0, "piece"); }, 2},
      {"/api/print-agent/hello", [&](const client& c) { return outcome(c.hello(ctx, "PC", {})); }, 1},
      {"/api/print-agent/files",
       [&](const client& c) {
         fileResp reply;
         return c.finishFile(ctx, "u-1", 1, "scan.pdf", reply);
       },
       1},
  };
  for (auto& c : cases) {
    const std::size_t before = hub.requests().size();
    hub.injectFault(c.path, SimFault::drop());
    auto r = c.call(paired());
    std::size_t sends = 0;
    for (const auto& q : hub.waitForRequests(before + c.sends, 5s))
      sends += q.target == c.path || q.target.rfind(c.path + "?", 0) == 0;
    EXPECT_EQ(sends, c.sends) << c.path;
    if (c.sends == 2) {
      EXPECT_TRUE(r) << c.path << ": " << r.error().message();
    } else {
      ASSERT_FALSE(r) << c.path;
      EXPECT_EQ(r.error().httpStatus(), 0) << r.error().message();  // not "bad code"
    }
    hub.clearFaults();
  }
  EXPECT_EQ(hub.results().size(), 1u);
  EXPECT_EQ(hub.pieces().size(), 1u);
  EXPECT_TRUE(hub.files().empty());
  EXPECT_TRUE(hub.pairings().empty());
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
