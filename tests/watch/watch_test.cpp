// The folder watch's rules and file work without a Navo Hub: accepted
// names, the default folder, the write probe, reading with a limit, upload
// ids, filing under a free name and the status record.
#include "watch/watch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>

#include "base/files.h"
#include "base/process.h"
#include "tests/support/held_writer.h"
#include "tests/support/testdir.h"
#include "tests/support/testenv.h"
#include "watch/filing.h"

namespace navo {
namespace {

using namespace std::chrono_literals;

TEST(Watch, AcceptedNames) {
  struct Case { const char* name; bool want; } cases[] = {
      {"Scan.PDF", true},      {"invoice.pdf", true}, {"a.jpg", true},    {"a.JPEG", true},
      {"a.png", true},         {"a.tif", true},       {"a.TIFF", true},   {"a.bmp", true},
      {"a.gif", true},         {"a.heic", true},      {"x.tar.pdf", true},
      {"scan.docx", false},    {"~scan.pdf", false},  {".scan.pdf", false},
      {"scan", false},         {"scan.pdf.tmp", false}, {"pdf", false},   {"scan.", false},
  };
  for (const auto& c : cases) EXPECT_EQ(acceptedName(c.name), c.want) << c.name;
}

TEST(Watch, DefaultFolderPerSystem) {
  if (std::string(osName()) == "windows") {
    {
      ScopedEnv drive("SystemDrive", "D:");
      EXPECT_EQ(defaultWatchDir(), "D:\\Navo Invoices");
    }
    ScopedEnv drive("SystemDrive", "");
    EXPECT_EQ(defaultWatchDir(), "C:\\Navo Invoices");
  } else {
    ScopedEnv home("HOME", "/home/shop");
    ScopedEnv drive("SystemDrive", "D:");  // no meaning here
    EXPECT_EQ(defaultWatchDir(), "/home/shop/Navo Invoices");
  }
}

TEST(Watch, BackoffLadder) {
  Duration d{0};
  std::vector<Duration> got;
  for (int i = 0; i < 7; ++i) got.push_back(d = nextBackoff(d));
  EXPECT_EQ(got, (std::vector<Duration>{30s, 60s, 120s, 240s, 300s, 300s, 300s}));
}

TEST(Watch, ClosedForWriting) {
  TestDir dir;
  const std::string closed = dir.file("closed.pdf");
  ASSERT_TRUE(writeFile(closed, "%PDF-1.7"));
  EXPECT_TRUE(closedForWriting(closed));

  const std::string open = dir.file("open.pdf");
  auto writer = HeldWriter::create(open);
  ASSERT_TRUE(writer) << writer.error().message();
  ASSERT_TRUE(writer->write("%PDF-"));
  EXPECT_FALSE(closedForWriting(open));
  // Another reader does not count as a writer.
  {
    std::ifstream reading(toPath(closed), std::ios::binary);
    ASSERT_TRUE(reading.is_open());
    EXPECT_TRUE(closedForWriting(closed));
  }
  writer->close();
  EXPECT_TRUE(closedForWriting(open));

  EXPECT_FALSE(closedForWriting(dir.file("missing.pdf")));

  // Windows can't open a read-only file for writing and so can't tell it
  // from one still being written; Linux asks who holds it open, and nobody
  // does.
  std::filesystem::permissions(toPath(closed), std::filesystem::perms::owner_read |
                                                   std::filesystem::perms::group_read |
                                                   std::filesystem::perms::others_read);
  if (std::string(osName()) != "windows") {
    EXPECT_TRUE(closedForWriting(closed));
  } else if (opensForWriting(closed)) {
    std::puts("Wine run as root opens a read-only file for writing: Windows' refusal not seen here");
  } else {
    EXPECT_FALSE(closedForWriting(closed));
  }
}

TEST(Filing, ReadLimitedTakesTheLimitAndNotAByteMore) {
  TestDir dir;
  const std::string path = dir.file("scan.pdf");
  ASSERT_TRUE(writeFile(path, "0123456789"));
  EXPECT_EQ(readLimited(path, 10).value(), "0123456789");
  EXPECT_EQ(readLimited(path, 11).value(), "0123456789");
  auto over = readLimited(path, 9);
  ASSERT_FALSE(over);
  EXPECT_TRUE(over.error().is(errFileTooBig()));
  EXPECT_EQ(over.error().message(), "file too big");
  auto missing = readLimited(dir.file("gone.pdf"), 10);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(isNotFound(missing.error()));
}

TEST(Filing, PieceCounts) {
  EXPECT_EQ(pieceCount(1), 1);
  EXPECT_EQ(pieceCount(kPieceSize), 1);
  EXPECT_EQ(pieceCount(kPieceSize + 1), 2);
  EXPECT_EQ(pieceCount(kMaxScanSize), 16);
}

TEST(Filing, RandomIDsAreFreshHex) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string id = randomID().value();
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 50u);
}

TEST(Filing, MoveIntoTakesTheFirstFreeName) {
  struct Case {
    const char* name;
    std::vector<std::string> taken;  // already in the target folder; a trailing "/" makes a folder
    const char* want;
  } cases[] = {
      {"scan.pdf", {}, "scan.pdf"},
      {"scan.pdf", {"scan.pdf", "scan (2).pdf"}, "scan (3).pdf"},
      {"scan.pdf", {"scan.pdf/"}, "scan (2).pdf"},
      {"invoice", {"invoice"}, "invoice (2)"},
      {"a.b.pdf", {"a.b.pdf"}, "a.b (2).pdf"},
  };
  for (const auto& c : cases) {
    TestDir dir;
    const std::string source = dir.file(c.name);
    ASSERT_TRUE(writeFile(source, "new"));
    const std::string target = dir.file("Sent/2026-03");
    ASSERT_TRUE(makeDirs(target));
    for (const auto& t : c.taken) {
      if (t.back() == '/') ASSERT_TRUE(makeDirs(joinPath(target, t.substr(0, t.size() - 1))));
      else ASSERT_TRUE(writeFile(joinPath(target, t), "old"));
    }
    auto moved = moveInto(source, target, c.name);
    ASSERT_TRUE(moved) << c.name << ": " << moved.error().message();
    EXPECT_EQ(*moved, joinPath(target, c.want));
    EXPECT_EQ(readFile(*moved).value(), "new");
    EXPECT_FALSE(pathExists(source).value());
    for (const auto& t : c.taken) {
      if (t.back() != '/') {
        EXPECT_EQ(readFile(joinPath(target, t)).value(), "old") << t;
      }
    }
  }
}

TEST(Filing, MoveIntoMakesTheFolderAndFailsWithoutASource) {
  TestDir dir;
  auto moved = moveInto(dir.file("gone.pdf"), dir.file("Failed"), "gone.pdf");
  EXPECT_FALSE(moved);
  EXPECT_TRUE(pathExists(dir.file("Failed")).value());
}

TEST(Watch, StatusJSON) {
  const TimePoint at{std::chrono::seconds(1767225600)};
  WatchStatus w;
  w.Dir = "C:\\Navo Invoices";
  EXPECT_EQ(toJSON(w).dump(),
            R"({"dir":"C:\\Navo Invoices","on":true,"sent_today":0,"waiting":0,"files":[]})");
  w.On = false;
  w.Error = "Can't read the folder";
  w.SentToday = 3;
  w.Waiting = 2;
  w.Files = {{"a.pdf", at, true, "already in Navo Hub", ""}, {"b.pdf", at, false, "", "too big"}};
  const ordered_json j = toJSON(w);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"dir", "on", "error", "sent_today", "waiting", "files"}));
  EXPECT_EQ(j["files"][0]["note"], "already in Navo Hub");
  EXPECT_FALSE(j["files"][0].contains("error"));
  EXPECT_EQ(j["files"][1]["error"], "too big");
  EXPECT_EQ(j["files"][1]["ok"], false);
  EXPECT_FALSE(j["files"][1].contains("note"));
  EXPECT_EQ(j["files"][1]["at"], formatRFC3339(at));
}

}  // namespace
}  // namespace navo
