#include "settings/logging.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "base/files.h"
#include "base/text.h"
#include "tests/support/testdir.h"

namespace navo {
namespace {

std::string fileOr(const std::string& path) {
  auto r = readFile(path);
  return r ? *r : "<missing>";
}

TEST(RotatingFile, RotatesOnlyPastTheCap) {
  TestDir dir;
  const std::string path = dir.file("navo-print.log");
  rotatingFile f(path);
  EXPECT_EQ(fileOr(path), "<missing>");  // nothing before the first line

  const std::string big(rotatingFile::maxBytes - 10, 'a');
  ASSERT_TRUE(f.Write(big));
  ASSERT_TRUE(f.Write(std::string(10, 'b')));  // exactly at the cap: same file
  EXPECT_EQ(fileOr(path).size(), 1048576u);
  EXPECT_EQ(fileOr(path + ".1"), "<missing>");

  ASSERT_TRUE(f.Write("c"));  // one byte over: rotate
  EXPECT_EQ(fileOr(path), "c");
  EXPECT_EQ(fileOr(path + ".1").size(), 1048576u);

  // A line longer than the cap lands whole in a fresh file; the next rotates.
  const std::string huge(rotatingFile::maxBytes + 5, 'h');
  ASSERT_TRUE(f.Write(huge));
  EXPECT_EQ(fileOr(path), huge);
  EXPECT_EQ(fileOr(path + ".1"), "c");  // the older generation is replaced
  ASSERT_TRUE(f.Write("d"));
  EXPECT_EQ(fileOr(path), "d");
  EXPECT_EQ(fileOr(path + ".1"), huge);
}

TEST(RotatingFile, CapCountsAcrossRuns) {
  TestDir dir;
  const std::string path = dir.file("navo-print.log");
  ASSERT_TRUE(writeFileAtomic(path, std::string(rotatingFile::maxBytes - 1, 'x')));
  rotatingFile f(path);
  ASSERT_TRUE(f.Write("y"));
  EXPECT_EQ(fileOr(path + ".1"), "<missing>");
  ASSERT_TRUE(f.Write("z"));
  EXPECT_EQ(fileOr(path), "z");
}

TEST(RotatingFile, UnwritableFolderDropsLinesQuietly) {
  TestDir dir;
  rotatingFile f(dir.file("missing-folder/navo-print.log"));
  auto n = f.Write("lost line\n");
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 10u);
}

TEST(Logging, OutsideTextStaysOnItsLine) {
  TestDir dir;
  const std::string path = dir.file("native-host.log");
  setupLogging(path);
  logf("native host: refused a label: %s", "^FO1\n2026/01/01 00:00:00 sticker printed\r");
  logf("job %d failed: %v", 7, Error("printer \"A\\B\" said\x85no"));
  const std::string text = fileOr(path);
  const auto lines = split(text, '\n');
  ASSERT_EQ(lines.size(), 3u) << text;  // two lines and the end after the last
  EXPECT_TRUE(endsWith(lines[0], " native host: refused a label: ^FO1\\n2026/01/01 00:00:00 sticker printed\\r"))
      << lines[0];
  EXPECT_TRUE(endsWith(lines[1], " job 7 failed: printer \"A\\B\" said\\x85no")) << lines[1];
}

TEST(Logging, ManyWritersNeverSplitLinesAcrossRotations) {
  TestDir dir;
  const std::string path = dir.file("navo-print.log");
  setupLogging(path);
  const int threads = 8, lines = 2000;
  std::vector<std::thread> ts;
  for (int t = 0; t < threads; ++t)
    ts.emplace_back([t] {
      const std::string pad(200, static_cast<char>('a' + t));
      for (int i = 0; i < lines; ++i) logf("writer %d line %d %s", t, i, pad);
    });
  for (auto& th : ts) th.join();

  const std::string all = fileOr(path + ".1") + fileOr(path);
  const std::regex line(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} writer (\d) line \d+ ([a-h])+)");
  std::size_t count = 0, start = 0;
  while (start < all.size()) {
    const std::size_t end = all.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    const std::string one = all.substr(start, end - start);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(one, m, line)) << one.substr(0, 80);
    EXPECT_EQ(m[2].str()[0], 'a' + (m[1].str()[0] - '0'));  // never mixed
    ++count;
    start = end + 1;
  }
  // 16,000 lines of ~240 bytes cross the cap more than once; what survives in
  // the two generations is whole lines only, each at most the cap in total.
  EXPECT_GT(count, 0u);
  EXPECT_LE(fileOr(path).size(), 1048576u);
}

TEST(Logging, RepeatsAreCountedNotWritten) {
  using namespace std::chrono_literals;
  const RepeatedLines::Clock::time_point t0{};
  struct Step {
    std::string message;
    std::chrono::seconds at;
    std::vector<std::string> written;
  } steps[] = {
      {"a", 0s, {"a"}},
      {"a", 1s, {}},
      {"a", 2s, {}},
      {"b", 3s, {"a (and 1 more like it)", "b"}},
      {"b", 4s, {}},
      {"a", 5s, {"b", "a"}},
      {"a", 6s, {}},
      {"a", 65s, {"a (and 1 more like it)"}},  // a minute after it was written
      {"a", 70s, {}},
      {"a", 126s, {"a (and 1 more like it)"}},
      {"a", 200s, {"a"}},  // nothing held
  };
  RepeatedLines r;
  for (const Step& s : steps) EXPECT_EQ(r.admit(s.message, t0 + s.at), s.written) << s.message << " at " << s.at.count();
  EXPECT_EQ(withRepeatCount("x", 2999), "x (and 2,999 more like it)");
  EXPECT_EQ(withRepeatCount("x", 1234567), "x (and 1,234,567 more like it)");
  EXPECT_EQ(withRepeatCount("x", 999), "x (and 999 more like it)");
}

TEST(Logging, AFloodOfOneLineStaysSmall) {
  TestDir dir;
  const std::string path = dir.file("navo-print.log");
  setupLogging(path);
  for (int i = 0; i < 3000; ++i) logf("listing printers: %s", "the print system isn't running");
  logf("job %d printed", 1);
  const std::string text = fileOr(path);
  EXPECT_LT(text.size(), 10000u);
  EXPECT_NE(text.find("listing printers: the print system isn't running (and 2,998 more like it)\n"), std::string::npos) << text;
  EXPECT_TRUE(endsWith(text, " job 1 printed\n")) << text;
}

}  // namespace
}  // namespace navo
