#include "agent/client.h"

#include <gtest/gtest.h>

#include <mutex>

namespace navo {
namespace {

// Answers every request with one canned reply and remembers the requests.
class CannedHttp : public HttpClient {
 public:
  int status = 200;
  std::string body = "{}";
  bool truncated = false;
  std::vector<HttpRequest> seen;

  Result<HttpResponse> send(const Context&, const HttpRequest& req) override {
    seen.push_back(req);
    HttpResponse r;
    r.status = status;
    r.body = body;
    r.truncated = truncated;
    return r;
  }
  std::string header(std::size_t i, std::string_view name) const {
    for (const auto& [k, v] : seen.at(i).headers)
      if (k == name) return v;
    return "<absent>";
  }
};

struct Fixture {
  std::shared_ptr<CannedHttp> http = std::make_shared<CannedHttp>();
  client paired{"https://hub.test", "tok", http};
  client pairing{"https://hub.test", "", http};
  Context ctx = Context::background();
};

TEST(NormaliseBase, Cases) {
  struct Case { const char* in; const char* want; const char* err; } cases[] = {
      {"  hub.example.com/settings/printers ", "https://hub.example.com", nullptr},
      {"HTTP://hub.example.com:8080/x?y=1#z", "http://hub.example.com:8080", nullptr},
      {"https://user:pw@hub.example.com/", "https://hub.example.com", nullptr},
      {"ftp://hub.example.com", nullptr, "the address must start with https://"},
      {"https://hub example.com", nullptr, "that doesn't look like a web address"},
      {"https:///path", nullptr, "that doesn't look like a web address"},
      {"   ", nullptr, "enter your Navo Hub address"},
      {"", nullptr, "enter your Navo Hub address"},
  };
  for (const auto& c : cases) {
    auto got = normaliseBase(c.in);
    if (c.want) {
      ASSERT_TRUE(got) << c.in << ": " << got.error().message();
      EXPECT_EQ(*got, c.want) << c.in;
    } else {
      ASSERT_FALSE(got) << c.in;
      EXPECT_EQ(got.error().message(), c.err) << c.in;
    }
  }
}

TEST(NormaliseCode, RemovesBlanksAndHyphensAndUpperCases) {
  EXPECT_EQ(normaliseCode(" \tab-c d\te-f1 \n"), "ABCDEF1");
  EXPECT_EQ(normaliseCode("x_y.z"), "X_Y.Z");
}

TEST(Client, HeadersAndBodies) {
  Fixture f;
  f.http->body = R"({"agent_id":9,"token":"new","shop_name":"Jo's"})";
  auto paired = f.pairing.pair(f.ctx, "ABC123", "PC-1");
  ASSERT_TRUE(paired);
  EXPECT_EQ(paired->AgentID, 9);
  EXPECT_EQ(f.http->header(0, "Authorization"), "<absent>");
  EXPECT_EQ(f.http->header(0, "User-Agent"), "NavoPrint/1.2.0");
  EXPECT_EQ(f.http->header(0, "Content-Type"), "application/json");
  EXPECT_EQ(f.http->seen[0].method, "POST");
  EXPECT_EQ(f.http->seen[0].url, "https://hub.test/api/print-agent/pair");
  auto sent = parseJSON(*f.http->seen[0].body).value();
  EXPECT_EQ(sent["code"], "ABC123");
  EXPECT_EQ(sent["machine_name"], "PC-1");
  EXPECT_EQ(sent["version"], "1.2.0");

  f.http->body = "{}";
  ASSERT_TRUE(f.paired.hello(f.ctx, "PC-1", {}));
  EXPECT_EQ(f.http->header(1, "Authorization"), "Agent tok");
  EXPECT_EQ(parseJSON(*f.http->seen[1].body).value()["printers"], json::array());

  ASSERT_TRUE(f.paired.jobs(f.ctx, 25));
  EXPECT_EQ(f.http->seen[2].url, "https://hub.test/api/print-agent/jobs?wait=25");
  EXPECT_FALSE(f.http->seen[2].body);
  EXPECT_EQ(f.http->header(2, "Content-Type"), "<absent>");

  ASSERT_TRUE(f.paired.result(f.ctx, 12, Error("paper out")));
  EXPECT_EQ(*f.http->seen[3].body, R"({"status":"failed","error":"paper out"})");
  ASSERT_TRUE(f.paired.result(f.ctx, 13, std::nullopt));
  EXPECT_EQ(*f.http->seen[4].body, R"({"status":"printed"})");

  ASSERT_TRUE(f.paired.putPiece(f.ctx, "u1", 3, std::string("\0\x01", 2)));
  EXPECT_EQ(f.http->seen[5].method, "PUT");
  EXPECT_EQ(f.http->seen[5].url, "https://hub.test/api/print-agent/files/u1?index=3");
  EXPECT_EQ(f.http->header(5, "Content-Type"), "application/octet-stream");
  EXPECT_EQ(f.http->seen[5].body->size(), 2u);
}

TEST(Client, StatusMapping) {
  struct Case {
    bool withToken;
    int status;
    std::string body;
    std::string want;
    bool noLongerPaired;
  } cases[] = {
      {true, 401, R"({"error":"token revoked"})", "this PC is no longer paired with Navo Hub", true},
      {false, 401, R"({"error":"wrong code"})", "wrong code", false},
      {false, 401, "", "Navo Hub answered 401", false},
      {true, 500, "<html><body>Bad Gateway</body></html>", "Navo Hub answered 500", false},
      {true, 400, R"({"error":"printer list too long"})", "printer list too long", false},
      {true, 404, R"({"error":""})", "Navo Hub answered 404", false},
      {true, 503, R"(["error"])", "Navo Hub answered 503", false},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.http->status = c.status;
    f.http->body = c.body;
    const client& cl = c.withToken ? f.paired : f.pairing;
    auto r = cl.hello(f.ctx, "PC", {});
    ASSERT_FALSE(r) << c.body;
    EXPECT_EQ(r.error().message(), c.want) << c.body;
    EXPECT_EQ(r.error().is(errNoLongerPaired()), c.noLongerPaired) << c.body;
    if (!c.noLongerPaired) {
      EXPECT_EQ(r.error().httpStatus(), c.status) << c.body;
    }
  }
}

TEST(Client, ReplyDecoding) {
  Fixture f;
  f.http->body = "<html>";
  auto bad = f.paired.hello(f.ctx, "PC", {});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message().rfind("unexpected reply from Navo Hub: ", 0), 0u) << bad.error().message();

  f.http->body = R"({"jobs": [{"id": 1, "da)";  // cut short
  EXPECT_FALSE(f.paired.jobs(f.ctx, 25));
  // A result report accepts any 2xx body.
  EXPECT_TRUE(f.paired.result(f.ctx, 1, std::nullopt));

  for (const char* empty : {"{}", R"({"jobs":null})", R"({"jobs":[]})"}) {
    f.http->body = empty;
    auto jobs = f.paired.jobs(f.ctx, 25);
    ASSERT_TRUE(jobs) << empty;
    EXPECT_TRUE(jobs->empty()) << empty;
  }

  f.http->body = R"({"jobs":[{"id":5,"format":"zpl","data":"^XA^XZ","printer":null},
                             {"ID":6,"Data":"x","printer":{"kind":"network","host":"10.0.0.9"}}],"extra":1})";
  auto jobs = f.paired.jobs(f.ctx, 25).value();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].Data, "^XA^XZ");
  EXPECT_FALSE(jobs[0].Printer);
  EXPECT_EQ(jobs[1].ID, 6);  // member names match without regard to case
  EXPECT_EQ(jobs[1].Printer->Describe(), "10.0.0.9:9100 (network)");

  f.http->body = R"({"token":""})";
  EXPECT_EQ(f.pairing.pair(f.ctx, "ABCDEF", "PC").error().message(), "Navo Hub didn't return a pairing token");
}

TEST(Client, ConflictFillsTheFileReply) {
  Fixture f;
  f.http->status = 409;
  f.http->body = R"({"error":"missing pieces","received":3})";
  fileResp reply;
  auto r = f.paired.finishFile(f.ctx, "u1", 5, "scan.pdf", reply);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().httpStatus(), 409);
  EXPECT_EQ(r.error().message(), "missing pieces");
  EXPECT_EQ(reply.Received, 3);
}

// A reply cut at its limit is an error naming the limit, even when the cut
// part happens to decode; the jobs reply has its own, larger limit.
TEST(Client, CutRepliesAreNeverUsed) {
  Fixture f;
  f.http->truncated = true;
  f.http->body = R"({"jobs":[]})";
  auto jobs = f.paired.jobs(f.ctx, 25);
  ASSERT_FALSE(jobs);
  EXPECT_EQ(jobs.error().message(), "Navo Hub's reply was larger than 64 MiB; nothing in it was used");
  EXPECT_EQ(f.http->seen.back().maxBody, std::size_t{64} << 20);
  f.http->body = R"({"shop_name":"Jo's"})";
  auto hello = f.paired.hello(f.ctx, "PC", {});
  ASSERT_FALSE(hello);
  EXPECT_EQ(hello.error().message(), "Navo Hub's reply was larger than 4 MiB; nothing in it was used");
  // A report reads nothing of its reply, and a refused token stays a refusal.
  EXPECT_TRUE(f.paired.result(f.ctx, 1, std::nullopt));
  f.http->status = 401;
  EXPECT_TRUE(f.paired.hello(f.ctx, "PC", {}).error().is(errNoLongerPaired()));
}

}  // namespace
}  // namespace navo
