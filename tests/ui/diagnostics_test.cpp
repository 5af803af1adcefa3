// The support text: the log's tail and the secrets kept out of it.
#include "ui/diagnostics.h"

#include <gtest/gtest.h>

namespace navo {
namespace {

TEST(Diagnostics, LastLinesOfTheLog) {
  const struct {
    std::string text;
    std::size_t n;
    std::string want;
  } cases[] = {
      {"a\nb\nc\n", 2, "b\nc\n"}, {"a\nb\nc", 2, "b\nc"}, {"a\nb\n", 5, "a\nb\n"},
      {"", 3, ""},                {"a\nb\n", 0, ""},      {"\n\nx\n", 2, "\nx\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(lastLines(c.text, c.n), c.want) << c.text << " " << c.n;
}

TEST(Diagnostics, EverySecretIsHiddenWhereverItShows) {
  DiagnosticsInput in;
  in.status.Version = "1.2.0";
  in.status.Paired = true;
  in.status.BaseURL = "https://shop.example";
  in.status.LastError = "Get \"https://shop.example/api?t=SECRET-9\": refused";
  in.status.LastErrorKind = "connect";
  JobRecord job;
  job.ID = 4;
  job.OK = false;
  job.Error = "paper out";
  job.Summary = "Oil change";
  in.jobs = {job};
  in.logTail = "line SECRET-9 one\nline two\n";
  in.secrets = {"SECRET-9", ""};
  const std::string text = diagnosticsText(in);
  EXPECT_EQ(text.find("SECRET-9"), std::string::npos) << text;
  for (const char* part : {"paired with https://shop.example", "last error: Get \"https://shop.example/api?t=[hidden]\": refused [connect]",
                           "job 4  (none)  failed: paper out  \"Oil change\"", "line [hidden] one\nline two\n"})
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
}

}  // namespace
}  // namespace navo
