// The folder watch's rules and file work without a Navo Hub: accepted
// names, the default folder, the write probe, which entries are scans,
// held scans, upload ids, filing under a free name that fits, the notes and
// the status record.
#include "watch/watch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "base/files.h"
#include "base/process.h"
#include "tests/support/held_writer.h"
#include "tests/support/testdir.h"
#include "tests/support/testenv.h"
#include "tests/watch/odd_entries.h"
#include "watch/filing.h"

namespace navo {
namespace {

using namespace std::chrono_literals;

// Only the last extension counts, in either case of letters: x.tar.pdf is taken, scan.pdf.tmp is
// not. A leading "~" or "." refuses the name whatever its extension, and "pdf" alone has no
// extension at all.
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
    // An empty SystemDrive is treated like a missing one and gives C:.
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
  // Each result is fed back in as the last wait. Zero starts the ladder at 30 s, each step
  // doubles, and the step after 240 s would be 480 s but stops at 300 s.
  for (int i = 0; i < 7; ++i) got.push_back(d = nextBackoff(d));
  EXPECT_EQ(got, (std::vector<Duration>{30s, 60s, 120s, 240s, 300s, 300s, 300s}));
}

bool onWindows() { return std::string(osName()) == "windows"; }

// Replaces all permissions with read for everyone, which on Windows amounts to the read-only
// attribute.
void makeReadOnly(const std::string& path) {
  std::filesystem::permissions(toPath(path), std::filesystem::perms::owner_read |
                                                 std::filesystem::perms::group_read |
                                                 std::filesystem::perms::others_read);
}

// Three answers are possible: nobody writes the file, somebody does, or it can't be told. The same
// file is probed while its writer is open and again after the close, so the change of answer comes
// from the writer alone.
TEST(Watch, WriteProbe) {
  TestDir dir;
  const std::string closed = dir.file("closed.pdf");
  ASSERT_TRUE(writeFile(closed, "%PDF-1.7"));
  EXPECT_EQ(writeState(closed), WriteState::closed);

  const std::string open = dir.file("open.pdf");
  auto writer = HeldWriter::create(open);
  ASSERT_TRUE(writer) << writer.error().message();
  ASSERT_TRUE(writer->write("%PDF-"));
  EXPECT_EQ(writeState(open), WriteState::held);
  // Another reader does not count as a writer.
  {
    std::ifstream reading(toPath(closed), std::ios::binary);
    ASSERT_TRUE(reading.is_open());
    EXPECT_EQ(writeState(closed), WriteState::closed);
  }
  writer->close();
  EXPECT_EQ(writeState(open), WriteState::closed);

  // A file that isn't there is unknown and not closed, so it can't be mistaken for a finished
  // scan.
  EXPECT_EQ(writeState(dir.file("missing.pdf")), WriteState::unknown);

  // Windows can't open a read-only file for writing and so can't tell
  // whether anyone writes it; Linux asks who holds it open, and nobody does.
  makeReadOnly(closed);
  if (!onWindows()) {
    // The read-only attribute may not stop a privileged account under Wine, so the test first
    // tries whether the refusal happens at all before it expects its result.
    EXPECT_EQ(writeState(closed), WriteState::closed);
  } else if (opensForWriting(closed)) {
    std::puts("Wine run as root opens a read-only file for writing: Windows' refusal not seen here");
  } else {
    EXPECT_EQ(writeState(closed), WriteState::unknown);
  }
}

// Entries that are not plain files of the folder are told apart by the
// listing and refused by the open, whatever their names and targets.
TEST(ScanFiles, OnlyRegularFilesOfTheFolderOpen) {
  // A second folder, so that one link leads out of the scan folder while another stays inside it.
  // Both must be refused alike.
  TestDir outside;
  ASSERT_TRUE(writeFile(outside.file("secret.txt"), "not a scan"));
  TestDir dir;
  ASSERT_TRUE(writeFile(dir.file("scan.pdf"), "%PDF-1.7 inside"));
  ASSERT_TRUE(makeDirs(dir.file("x.pdf")));
  struct Case {
    const char* name;
    std::function<Result<>()> make;  // empty: made above
    EntryKind kind;
  };
  const std::vector<Case> cases = {
      {"scan.pdf", {}, EntryKind::file},
      {"x.pdf", {}, EntryKind::folder},
      {"inside.pdf", [&] { return makeLink(dir.file("scan.pdf"), dir.file("inside.pdf")); }, EntryKind::other},
      {"passwd.pdf", [&] { return makeLink(outside.file("secret.txt"), dir.file("passwd.pdf")); }, EntryKind::other},
      {"dangling.pdf", [&] { return makeLink(dir.file("gone.pdf"), dir.file("dangling.pdf")); }, EntryKind::other},
      {"pipe.pdf", [&] { return makeFifo(dir.file("pipe.pdf")); }, EntryKind::other},
  };
  // The names that really exist in the folder. A system that can't make a link or a FIFO prints
  // why, and the checks below pass over that name instead of failing.
  std::set<std::string> made;
  for (const auto& k : cases) {
    if (k.make) {
      if (auto r = k.make(); !r) {
        std::printf("%s not made here: %s\n", k.name, r.error().message().c_str());
        continue;
      }
    }
    made.insert(k.name);
  }
  const auto listed = listFolder(dir.path(), [](std::string_view n) { return n != "skipped"; });
  ASSERT_TRUE(listed) << listed.error().message();
  std::map<std::string, EntryKind> kinds;
  for (const auto& e : *listed) kinds[e.name] = e.kind;
  for (const auto& k : cases) {
    if (!made.count(k.name)) continue;
    SCOPED_TRACE(k.name);
    // Must come before the lookup below, because indexing the map with a missing name would add it
    // with a default kind.
    ASSERT_TRUE(kinds.count(k.name));
    EXPECT_EQ(kinds[k.name], k.kind);
    // A plain open of a FIFO for reading waits until a writer comes, and none ever does here, so
    // an open that waits would stop the whole test run.
    auto opened = ScanFile::open(dir.file(k.name));  // a FIFO must not hang here
    if (k.kind == EntryKind::file) {
      ASSERT_TRUE(opened) << opened.error().message();
      EXPECT_EQ(opened->read(100).value(), "%PDF-1.7 inside");
    } else {
      ASSERT_FALSE(opened);
      // Windows opens no folder without asking for one.
      if (!onWindows() || k.kind != EntryKind::folder) {
        EXPECT_TRUE(opened.error().is(errNotRegular())) << opened.error().message();
      }
    }
  }
}

TEST(ScanFiles, ReadTakesTheLimitAndOneByteMore) {
  TestDir dir;
  const std::string path = dir.file("scan.pdf");
  ASSERT_TRUE(writeFile(path, "0123456789"));
  auto file = ScanFile::open(path);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->stamp().size, 10);
  // The extra byte lets a caller tell a file that just fits from one that is too big. With limit 9
  // all ten bytes come back, and 10 > 9 says too big; with limit 10 the same ten bytes fit. Each
  // read starts again at the beginning, or the later rounds would come back empty.
  for (std::size_t limit : {9, 10, 11, 100}) EXPECT_EQ(file->read(limit).value(), std::string("0123456789").substr(0, limit + 1)) << limit;
  // Takes an offset and a most-bytes count, and stops at the end of the file: from 7 only three
  // bytes are left.
  EXPECT_EQ(file->readAt(7, 100).value(), "789");
  auto missing = ScanFile::open(dir.file("gone.pdf"));
  EXPECT_FALSE(missing);
}

// A held scan knows when it is no longer what was opened. On Windows
// nobody gets to change it at all while it is held.
TEST(ScanFiles, AHeldScanSeesChanges) {
  struct Case {
    const char* what;
    // Works on the path from outside, while the test holds the file open through ScanFile.
    std::function<bool(const std::string& path)> change;  // false: the system refused the change
  };
  const std::vector<Case> cases = {
      {"left alone", [](const std::string&) { return true; }},
      {"appended",
       [](const std::string& p) {
         auto f = AppendFile::open(p);
         return f && f->write(" page 2");
       }},
      {"replaced",
       [](const std::string& p) { return writeFile(p + ".new", "other").has_value() && renameFile(p + ".new", p).has_value(); }},
      {"removed", [](const std::string& p) { return removeFile(p).has_value() && !pathExists(p).value_or(true); }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    TestDir dir;
    const std::string path = dir.file("scan.pdf");
    ASSERT_TRUE(writeFile(path, "page 1"));
    auto file = ScanFile::open(path);
    ASSERT_TRUE(file);
    const bool untouched = std::string(k.what) == "left alone";
    const bool changed = k.change(path);
    if (onWindows() && !untouched) {
      EXPECT_FALSE(changed) << "the held scan was changed";
      EXPECT_EQ(readFile(path).value(), "page 1");
    }
    // One rule for both systems. On Windows the change is refused, so `changed` is false and the
    // scan must report itself unchanged; where the change goes through, it must report the
    // opposite. The case left alone is unchanged in either.
    EXPECT_EQ(file->unchanged().value(), untouched || !changed);
  }
}

// Number 1 is the name itself; from 2 on " (n)" goes before the last extension, and the stem is
// cut to make room. For limit 255, ".pdf" and " (2)" take four each and leave 247 for the stem; "
// (10)" takes five and leaves 246. With limit 10 only "sc" is left of "scan".
TEST(Filing, CandidateNamesFitTheFolder) {
  const std::string longStem(250, 'a');
  const std::string accents = std::string(124, 'e') + "\xC3\xA9\xC3\xA9";  // 124 + two two-byte characters
  struct Case {
    std::string name;
    int n;
    std::size_t limit;
    std::string want;
  } cases[] = {
      {"scan.pdf", 1, 255, "scan.pdf"},
      {"scan.pdf", 3, 255, "scan (3).pdf"},
      {"invoice", 2, 255, "invoice (2)"},
      {"a.b.pdf", 2, 255, "a.b (2).pdf"},
      {longStem + ".pdf", 1, 255, longStem + ".pdf"},
      {longStem + ".pdf", 2, 255, std::string(247, 'a') + " (2).pdf"},
      {longStem + ".pdf", 10, 255, std::string(246, 'a') + " (10).pdf"},
      {"scan.pdf", 2, 10, "sc (2).pdf"},
  };
  for (const auto& c : cases) {
    const std::string got = candidateName(c.name, c.n, c.limit);
    EXPECT_EQ(got, c.want) << c.name << " " << c.n;
  }
  // A character is never cut in two: the stem loses it whole.
  const std::string fitted = candidateName(accents + ".pdf", 2, onWindows() ? 133 : 135);
  // The ending takes 8. Of 135 bytes that leaves 127: 124 plus one two-byte character is 126, and
  // the second would need 128, so it goes whole and one byte stays unused. Windows counts UTF-16
  // units, where each accent is one, so 133 - 8 = 125 holds 124 plus one.
  EXPECT_EQ(fitted, std::string(124, 'e') + "\xC3\xA9 (2).pdf");
}

// Rounds up: one byte beyond a full piece needs a second piece. The largest scan allowed comes to
// 16.
TEST(Filing, PieceCounts) {
  EXPECT_EQ(pieceCount(1), 1);
  EXPECT_EQ(pieceCount(kPieceSize), 1);
  EXPECT_EQ(pieceCount(kPieceSize + 1), 2);
  EXPECT_EQ(pieceCount(kMaxScanSize), 16);
}

// 32 hex digits stand for 16 random bytes, so two equal ids among 50 would point to a broken
// source and not to chance.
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

// The names are tried in the order of candidateName until one is free, and anything already there
// keeps its place, be it a file or a folder. The long name shows that the stem is cut to fit the
// added number as well.
TEST(Filing, MoveIntoTakesTheFirstFreeName) {
  const std::string longName = std::string(250, 'l') + ".pdf";
  struct Case {
    std::string name;
    std::vector<std::string> taken;  // already in the target folder; a trailing "/" makes a folder
    std::string want;
  } cases[] = {
      {"scan.pdf", {}, "scan.pdf"},
      {"scan.pdf", {"scan.pdf", "scan (2).pdf"}, "scan (3).pdf"},
      {"scan.pdf", {"scan.pdf/"}, "scan (2).pdf"},
      {"invoice", {"invoice"}, "invoice (2)"},
      {"a.b.pdf", {"a.b.pdf"}, "a.b (2).pdf"},
      {longName, {longName}, std::string(247, 'l') + " (2).pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 20));
    TestDir dir;
    const std::string source = dir.file(c.name);
    ASSERT_TRUE(writeFile(source, "new"));
    const std::string target = dir.file("Sent/2026-03");
    ASSERT_TRUE(makeDirs(target));
    for (const auto& t : c.taken) {
      // The slash only marks a folder in the table and is taken off before the path is built.
      if (t.back() == '/') ASSERT_TRUE(makeDirs(joinPath(target, t.substr(0, t.size() - 1))));
      else ASSERT_TRUE(writeFile(joinPath(target, t), "old"));
    }
    auto file = ScanFile::open(source);
    ASSERT_TRUE(file) << file.error().message();
    auto moved = moveInto(*file, target, c.name);
    ASSERT_TRUE(moved) << moved.error().message();
    EXPECT_EQ(*moved, joinPath(target, c.want));
    // The held file must know its new path after the move, or later work on it would go to the old
    // name.
    EXPECT_EQ(file->path(), *moved);
    EXPECT_EQ(readFile(*moved).value(), "new");
    EXPECT_FALSE(pathExists(source).value());
    for (const auto& t : c.taken) {
      if (t.back() != '/') {
        // Says that the taken files were stepped around and not overwritten.
        EXPECT_EQ(readFile(joinPath(target, t)).value(), "old") << t;
      }
    }
  }
}

TEST(Filing, MoveIntoMakesTheFolder) {
  TestDir dir;
  ASSERT_TRUE(writeFile(dir.file("scan.pdf"), "x"));
  auto file = ScanFile::open(dir.file("scan.pdf"));
  ASSERT_TRUE(file);
  // Neither Failed nor the folder below it exists yet, so the whole path has to be made.
  EXPECT_TRUE(moveInto(*file, dir.file("Failed/deeper"), "scan.pdf"));
  EXPECT_TRUE(pathExists(dir.file("Failed/deeper/scan.pdf")).value());
}

TEST(Filing, NotesReplaceWholeOrNotAtAll) {
  TestDir dir;
  const std::string note = dir.file("scan.pdf.txt");
  ASSERT_TRUE(writeFileReplacing(note, "first"));
  ASSERT_TRUE(writeFileReplacing(note, "second"));
  EXPECT_EQ(readFile(note).value(), "second");
  // The text goes to a neighbour named .tmp first and then takes the note's place, so after a
  // success that name must be free again.
  EXPECT_FALSE(pathExists(note + ".tmp").value());
  // A folder in the way: the write fails, says so, and leaves nothing.
  ASSERT_TRUE(makeDirs(dir.file("blocked.txt")));
  auto blocked = writeFileReplacing(dir.file("blocked.txt"), "text");
  EXPECT_FALSE(blocked);
  // The failure comes from the folder in the way; the temporary file must be cleared up all the
  // same.
  EXPECT_FALSE(pathExists(dir.file("blocked.txt.tmp")).value());
  // A link planted at the temporary name is not written through.
  TestDir outside;
  ASSERT_TRUE(writeFile(outside.file("victim"), "keep"));
  // Runs only where a link can be made. The link sits where the temporary file goes, so a plain
  // open for writing would follow it and overwrite the victim.
  if (makeLink(outside.file("victim"), note + ".tmp")) {
    ASSERT_TRUE(writeFileReplacing(note, "third"));
    EXPECT_EQ(readFile(outside.file("victim")).value(), "keep");
    EXPECT_EQ(readFile(note).value(), "third");
  }
}

TEST(Watch, StatusJSON) {
  const TimePoint at{std::chrono::seconds(1767225600)};
  WatchStatus w;
  w.Dir = "C:\\Navo Invoices";
  // A whole-text comparison, so it fixes the order of the keys too. The empty error fields are
  // left out, while the counts and the list of files appear even when zero or empty.
  EXPECT_EQ(toJSON(w).dump(),
            R"({"dir":"C:\\Navo Invoices","on":true,"sent_today":0,"waiting":0,"files":[]})");
  w.On = false;
  w.Error = "Can't read the folder";
  w.FilingError = "a.pdf was sent but can't be moved to Sent: no space left on device";
  w.SentToday = 3;
  w.Waiting = 2;
  w.Files = {{"a.pdf", at, true, "already in Navo Hub", ""}, {"b.pdf", at, false, "", "too big"}};
  // The ordered kind keeps keys as they were added; plain json would sort them and hide a change
  // in order.
  const ordered_json j = toJSON(w);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"dir", "on", "error", "filing_error", "sent_today", "waiting", "files"}));
  EXPECT_EQ(j["files"][0]["note"], "already in Navo Hub");
  // Within a file's record, too, an empty text leaves its key out, so each of the two files shows
  // one of note and error but not both.
  EXPECT_FALSE(j["files"][0].contains("error"));
  EXPECT_EQ(j["files"][1]["error"], "too big");
  EXPECT_EQ(j["files"][1]["ok"], false);
  EXPECT_FALSE(j["files"][1].contains("note"));
  EXPECT_EQ(j["files"][1]["at"], formatRFC3339(at));
}

}  // namespace
}  // namespace navo
