// The folder watcher and the upload against the Navo Hub simulator: when a
// scan counts as finished, the pieces and the finishing call, filing under
// Sent and Failed, the waits after failures, the day's count, turning the
// watch off and on, and a long run against a faulty Navo Hub.
#include <atomic>
#include <random>
#include <set>

#include "base/process.h"
#include "tests/agent/agent_fixture.h"
#include "tests/support/held_writer.h"
#include "tests/support/testenv.h"
#include "tests/watch/odd_entries.h"
#include "watch/filing.h"
#include "watch/scanfile.h"

namespace navo {
namespace {

const std::string kFinish = "/api/print-agent/files";
const std::string kPieces = "/api/print-agent/files/*";

bool onWindows() { return std::string(osName()) == "windows"; }

// Distinct bytes per name, so that every file is told apart at Navo Hub.
std::string contentFor(const std::string& name, std::size_t size) {
  std::string s = name + ":";
  std::mt19937 rng(static_cast<std::uint32_t>(std::hash<std::string>{}(name)));
  while (s.size() < size) s += static_cast<char>(rng());
  s.resize(size);
  return s;
}

// The watcher and the upload driven scan by scan, the watcher's clock set
// by the test.
class WatchTest : public AgentFixture {
 protected:
  void SetUp() override {
    AgentFixture::SetUp();
    pairInFile();
    makeAgent();
    c = std::make_unique<client>(hub.baseURL(), "token-1", newHttpClient());
    ASSERT_TRUE(makeDirs(invoices));
  }

  std::string path(const std::string& name) const { return joinPath(invoices, name); }

  // A case of a table watches a folder of its own, from a fresh state.
  void watchAFreshFolder(const std::string& name) {
    invoices = dir.file(name);
    agent->setWatchOverride(invoices);
    state = {};
    ASSERT_TRUE(makeDirs(invoices));
  }

  void put(const std::string& name, std::string_view bytes) { ASSERT_TRUE(writeFile(path(name), bytes)); }

  // As the watcher sees it (std::filesystem's time has whole seconds only
  // on Windows).
  TimePoint modOf(const std::string& name) const {
    const auto entries = listFolder(invoices, [](std::string_view) { return true; }).value();
    for (const auto& e : entries)
      if (e.name == name) return e.modified;
    ADD_FAILURE() << name << " is not in the folder";
    return {};
  }

  bool scanAt(TimePoint t) {
    setWatchClock(t);
    return agent->watchOnce(Context::background(), *c, state);
  }

  Result<> send(const std::string& name) {
    return agent->sendFile(Context::background(), *c, invoices, name, path(name));
  }

  std::string sentPath(const std::string& name, TimePoint at) const {
    return joinPath(joinPath(joinPath(invoices, "Sent"), localMonth(at)), name);
  }

  std::size_t fileRequests() const {
    std::size_t n = 0;
    for (const auto& r : hub.requests())
      if (startsWith(r.target, kFinish)) ++n;
    return n;
  }

  std::unique_ptr<client> c;
  scanState state;
};

TEST_F(WatchTest, AFileIsSentOnceItIsFinished) {
  struct Step {
    Duration after;  // from the file's last change to the scan
    bool grow;       // append to the file first
    std::int64_t waiting;
    std::size_t sent;
    bool close = false;  // the writer closes the file first
  };
  struct Case {
    const char* what;
    std::size_t size;
    bool holdOpen, readOnly;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"saved once and closed", 100000, false, false, {{10s, false, 1, 0}, {13s, false, 0, 1}}},
      {"growing",
       5000,
       false,
       false,
       {{30s, false, 1, 0}, {30s, true, 1, 0}, {30s, true, 1, 0}, {1500ms, false, 1, 0}, {2s, false, 0, 1}}},
      {"empty", 0, false, false, {{10s, false, 1, 0}, {13s, false, 1, 0}, {600s, false, 1, 0}}},
      // A writer that pauses is waited for however long it holds the file.
      {"held open for 70 s",
       5000,
       true,
       false,
       {{10s, false, 1, 0}, {13s, false, 1, 0}, {60s, false, 1, 0}, {70s, false, 1, 0}, {73s, false, 0, 1, true}}},
      // Windows can't tell a read-only file from one still being written;
      // Linux sees that nobody holds it open for writing.
      {"read-only",
       5000,
       false,
       true,
       onWindows() ? std::vector<Step>{{10s, false, 1, 0}, {13s, false, 1, 0}, {60s, false, 0, 1}}
                   : std::vector<Step>{{10s, false, 1, 0}, {13s, false, 0, 1}}},
  };
  int n = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_NO_FATAL_FAILURE(watchAFreshFolder("case" + std::to_string(n++)));
    const std::string name = "scan.pdf";
    const std::string bytes = contentFor(k.what, k.size);
    std::optional<HeldWriter> writer;
    if (k.holdOpen) {
      auto w = HeldWriter::create(path(name));
      ASSERT_TRUE(w) << w.error().message();
      writer.emplace(std::move(*w));
      ASSERT_TRUE(writer->write(bytes));
    } else {
      put(name, bytes);
    }
    if (k.readOnly) {
      std::filesystem::permissions(toPath(path(name)), std::filesystem::perms::owner_read |
                                                           std::filesystem::perms::group_read |
                                                           std::filesystem::perms::others_read);
      if (onWindows() && opensForWriting(path(name))) {
        std::puts("Wine run as root opens a read-only file for writing: Windows' refusal not seen here");
        continue;
      }
    }
    const std::size_t before = hub.files().size();
    for (const auto& step : k.steps) {
      if (step.grow) {
        auto f = AppendFile::open(path(name));
        ASSERT_TRUE(f);
        ASSERT_TRUE(f->write("more"));
      }
      if (step.close) writer->close();
      ASSERT_FALSE(scanAt(modOf(name) + step.after));
      EXPECT_EQ(agent->Status().Watch.Waiting, step.waiting) << formatDuration(step.after);
      EXPECT_EQ(hub.files().size() - before, step.sent) << formatDuration(step.after);
    }
    if (k.holdOpen) {
      EXPECT_TRUE(hub.files().back().data == bytes);
    }
  }
}

// Dated an hour ahead (a camera's clock, a copy from another PC): the file
// goes once it has been seen unchanged, not in an hour.
TEST_F(WatchTest, AFileDatedInTheFutureGoesOnceStable) {
  put("ahead.pdf", contentFor("ahead", 4000));
  const auto mod = std::filesystem::last_write_time(toPath(path("ahead.pdf")));
  std::filesystem::last_write_time(toPath(path("ahead.pdf")), mod + 1h);
  const TimePoint t0 = modOf("ahead.pdf") - 1h + 10s;
  ASSERT_FALSE(scanAt(t0));
  EXPECT_EQ(agent->Status().Watch.Waiting, 1);
  ASSERT_FALSE(scanAt(t0 + 1s));
  EXPECT_EQ(hub.files().size(), 0u);  // not yet 2 seconds since it was first seen
  ASSERT_FALSE(scanAt(t0 + 3s));
  EXPECT_EQ(hub.files().size(), 1u);
  EXPECT_EQ(agent->Status().Watch.Waiting, 0);
}

TEST_F(WatchTest, OnlyScansAreTakenAndCounted) {
  for (const char* name : {"Scan.PDF", "photo.JpEg", "scan.docx", "~scan.pdf", ".scan.pdf", "notes"})
    put(name, "bytes");
  ASSERT_TRUE(makeDirs(path("x.pdf")));
  // Entries whose names say scan but which are links (to a file inside the
  // folder, to one outside it) or a FIFO: none is read, sent or counted.
  TestDir outside;
  ASSERT_TRUE(writeFile(outside.file("passwd"), "root:x:0:0:root:/root:/bin/bash\n"));
  std::vector<std::string> odd;
  for (auto [name, made] : {std::pair{"inside.pdf", makeLink(path("Scan.PDF"), path("inside.pdf"))},
                            std::pair{"passwd.pdf", makeLink(outside.file("passwd"), path("passwd.pdf"))},
                            std::pair{"pipe.pdf", makeFifo(path("pipe.pdf"))}}) {
    if (made) odd.push_back(name);
    else std::printf("%s not made here: %s\n", name, made.error().message().c_str());
  }
  const TimePoint t = modOf("Scan.PDF") + 10s;
  ASSERT_FALSE(scanAt(t));
  EXPECT_EQ(agent->Status().Watch.Waiting, 2);
  ASSERT_FALSE(scanAt(t + 3s));
  ASSERT_FALSE(scanAt(t + 6s));
  const auto files = hub.waitForFiles(2, 5s);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].name, "Scan.PDF");
  EXPECT_EQ(files[1].name, "photo.JpEg");
  EXPECT_EQ(agent->Status().Watch.SentToday, 2);
  EXPECT_EQ(agent->Status().Watch.Waiting, 0);
  for (const char* stays : {"scan.docx", "~scan.pdf", ".scan.pdf", "notes", "x.pdf"})
    EXPECT_TRUE(pathExists(path(stays)).value()) << stays;
  for (const auto& name : odd) EXPECT_TRUE(pathExists(path(name)).value()) << name;
  EXPECT_EQ(agent->Status().Watch.Files.size(), 2u);
}

// An idle scan asks the folder's own time first and lists the folder only
// when that time moved or files are pending. Shown here by a file that
// arrives while the folder's time is held back: it is not seen until the
// time moves.
TEST_F(WatchTest, AQuietFolderIsNotListedAgain) {
  for (const char* sub : {"Sent", "Failed"}) ASSERT_TRUE(makeDirs(path(sub)));
  const TimePoint old = std::chrono::system_clock::now() - 1h;
  ASSERT_TRUE(setFolderTime(invoices, old));
  const bool trusted = folderTimeFaithful(invoices);
  if (!trusted) std::puts("this file system's folder times are not trusted: every scan lists");
  const TimePoint t = std::chrono::system_clock::now() + 1min;
  ASSERT_FALSE(scanAt(t));
  put("a.pdf", contentFor("quiet", 2000));
  ASSERT_TRUE(setFolderTime(invoices, old));
  ASSERT_FALSE(scanAt(t + 3s));
  EXPECT_EQ(agent->Status().Watch.Waiting, trusted ? 0 : 1);
  ASSERT_TRUE(setFolderTime(invoices, old + 10min));
  ASSERT_FALSE(scanAt(t + 6s));
  EXPECT_EQ(agent->Status().Watch.Waiting, trusted ? 1 : 0);
  ASSERT_FALSE(scanAt(t + 9s));  // pending: listed, however still the folder's time
  EXPECT_EQ(hub.files().size(), 1u);
  EXPECT_EQ(agent->Status().Watch.Waiting, 0);
}

// The file is held from its first byte read until it is filed. A change
// during the upload (Linux lets a writer in; Windows does not) means it is
// not filed or counted; it goes again, whole, once it is stable.
TEST_F(WatchTest, AFileChangedWhileItIsSentGoesAgainWhole) {
  struct Case {
    const char* what;
    std::string when;  // the request during which the file changes
    bool replace;      // renamed over instead of appended to
  };
  const Case cases[] = {
      {"appended during the pieces", "PUT /api/print-agent/files/", false},
      {"appended during the finishing", "POST /api/print-agent/files ", false},
      {"replaced during the finishing", "POST /api/print-agent/files ", true},
  };
  int n = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_NO_FATAL_FAILURE(watchAFreshFolder("race" + std::to_string(n++)));
    const std::string first = contentFor(k.what, (1 << 20) + 200000);
    const std::string page = contentFor("page 2", 300000);
    put("race.pdf", first);
    std::atomic<bool> changed{false}, refused{false};
    hub.setRequestLog([&](const std::string& line) {
      if (changed || refused || !startsWith(line, k.when)) return;
      // Still inside the request: the agent hears the answer only after this.
      bool ok;
      if (k.replace) {
        ok = writeFile(path("race.new"), first + page).has_value() &&
             renameFile(path("race.new"), path("race.pdf")).has_value();
      } else {
        auto f = AppendFile::open(path("race.pdf"));
        ok = f && f->write(page);
      }
      (ok ? changed : refused) = true;
    });
    const std::size_t before = hub.files().size(), outcomes = agent->Status().Watch.Files.size();
    const TimePoint t0 = modOf("race.pdf") + 10s;
    ASSERT_FALSE(scanAt(t0));
    ASSERT_FALSE(scanAt(t0 + 3s));
    hub.setRequestLog(nullptr);
    if (onWindows()) {
      // Nobody writes, renames over or deletes a held scan.
      EXPECT_TRUE(refused);
      EXPECT_FALSE(changed);
      ASSERT_EQ(hub.files().size() - before, 1u);
      EXPECT_TRUE(hub.files().back().data == first);
      EXPECT_TRUE(readFile(sentPath("race.pdf", t0 + 3s)).value() == first);
      continue;
    }
    ASSERT_TRUE(changed);
    EXPECT_TRUE(pathExists(path("race.pdf")).value());
    EXPECT_FALSE(pathExists(sentPath("race.pdf", t0 + 3s)).value());
    EXPECT_EQ(agent->Status().Watch.SentToday, 0);
    EXPECT_EQ(agent->Status().Watch.Waiting, 1);
    EXPECT_EQ(agent->Status().Watch.Files.size(), outcomes);
    EXPECT_NE(log().find("race.pdf changed while it was being sent; sending it again"), std::string::npos) << log();
    // Through the pieces' check nothing was finished; through the
    // finishing call Navo Hub has the first part.
    EXPECT_EQ(hub.files().size() - before, startsWith(k.when, "PUT") ? 0u : 1u);

    const TimePoint t1 = modOf("race.pdf") + 10s;
    ASSERT_FALSE(scanAt(t1));
    EXPECT_EQ(hub.files().size() - before, startsWith(k.when, "PUT") ? 0u : 1u);  // new again: waits
    ASSERT_FALSE(scanAt(t1 + 3s));
    EXPECT_TRUE(hub.files().back().data == first + page);
    EXPECT_TRUE(readFile(sentPath("race.pdf", t1)).value() == first + page);
    EXPECT_FALSE(pathExists(path("race.pdf")).value());
    EXPECT_EQ(agent->Status().Watch.SentToday, 1);
  }
}

// A second scan of a name already as long as names go: its " (2)" name is
// cut to fit, keeping the number and the extension.
TEST_F(WatchTest, ALongNameTakenTwiceIsShortened) {
  const std::string name = std::string(251, 'n') + ".pdf";  // 255, the most a name may have
  const std::string shortened = std::string(247, 'n') + " (2).pdf";
  put(name, contentFor("first", 3000));
  TimePoint t = modOf(name) + 10s;
  ASSERT_FALSE(scanAt(t));
  ASSERT_FALSE(scanAt(t + 3s));
  ASSERT_TRUE(pathExists(sentPath(name, t)).value());
  put(name, contentFor("second", 3000));
  t = modOf(name) + 10s;
  ASSERT_FALSE(scanAt(t));
  ASSERT_FALSE(scanAt(t + 3s));
  EXPECT_TRUE(readFile(sentPath(shortened, t)).value() == contentFor("second", 3000));
  EXPECT_FALSE(pathExists(path(name)).value());
  EXPECT_EQ(hub.files().size(), 2u);
  EXPECT_EQ(agent->Status().Watch.SentToday, 2);
  EXPECT_TRUE(agent->Status().Watch.FilingError.empty());
}

TEST_F(WatchTest, FailedSendsWaitLongerEachTimeAndAChangeStartsAgain) {
  put("scan.pdf", contentFor("scan", 2000));
  hub.injectFault(kPieces, SimFault::reply(404, "404 page not found\n", "text/plain"), 100);
  const TimePoint t0 = modOf("scan.pdf") + 10s;
  ASSERT_FALSE(scanAt(t0));
  const std::string oldHub =
      "scan.pdf: This Navo Hub doesn't take scanned invoices yet — it will once it's updated. The files "
      "wait here. (trying again in ";
  struct Step {
    Duration at;  // since t0
    bool tried;
    const char* wait;  // the wait shown after the scan
  } steps[] = {
      {3s, true, "30s"},   {32s, false, "30s"}, {33s, true, "1m0s"},  {93s, true, "2m0s"},
      {213s, true, "4m0s"}, {452s, false, "4m0s"}, {453s, true, "5m0s"}, {753s, true, "5m0s"},
  };
  for (const auto& s : steps) {
    const std::size_t before = fileRequests();
    ASSERT_FALSE(scanAt(t0 + s.at));
    EXPECT_EQ(fileRequests() > before, s.tried) << formatDuration(s.at);
    const WatchStatus w = agent->Status().Watch;
    EXPECT_EQ(w.Error, oldHub + s.wait + ")") << formatDuration(s.at);
    EXPECT_EQ(w.Waiting, 1);
  }
  EXPECT_NE(log().find("sending scan.pdf: Navo Hub answered 404 (retry in 4m0s)"), std::string::npos) << log();

  // A changed file starts from the first wait; the reason is Navo Hub's own text.
  hub.clearFaults();
  hub.injectFault(kFinish, SimFault::refusal(503, "Navo Hub is being updated"));
  auto f = AppendFile::open(path("scan.pdf"));
  ASSERT_TRUE(f && f->write("p.2"));
  f->close();
  const TimePoint t1 = t0 + 754s;
  ASSERT_FALSE(scanAt(t1));
  ASSERT_FALSE(scanAt(t1 + 3s));
  EXPECT_EQ(agent->Status().Watch.Error, "scan.pdf: Navo Hub is being updated (trying again in 30s)");
  ASSERT_FALSE(scanAt(t1 + 33s));
  EXPECT_TRUE(agent->Status().Watch.Error.empty());  // a success clears it
  EXPECT_EQ(hub.files().size(), 1u);
}

TEST_F(WatchTest, TheDaysCountStartsAgainAtMidnight) {
  ScopedEnv tz("TZ", "UTC0");
  put("a.pdf", "first");
  put("b.pdf", "second");
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::system_clock::now().time_since_epoch());
  const TimePoint midnight{std::chrono::seconds((secs.count() / 86400 + 2) * 86400)};
  ASSERT_FALSE(scanAt(midnight - 10s));
  ASSERT_FALSE(scanAt(midnight - 5s));
  EXPECT_EQ(agent->Status().Watch.SentToday, 2);
  EXPECT_TRUE(pathExists(sentPath("a.pdf", midnight - 5s)).value());
  put("c.pdf", "third");
  ASSERT_FALSE(scanAt(midnight + 1s));
  EXPECT_EQ(agent->Status().Watch.SentToday, 0);
  ASSERT_FALSE(scanAt(midnight + 4s));
  EXPECT_EQ(agent->Status().Watch.SentToday, 1);
  EXPECT_TRUE(pathExists(sentPath("c.pdf", midnight + 4s)).value());
}

TEST_F(WatchTest, TheTwentyNewestOutcomesAreListed) {
  const TimePoint at = std::chrono::system_clock::now();
  for (int i = 1; i <= 25; ++i) agent->recordFile(format("f%d.pdf", i), at, i % 2 == 0, "", "");
  const auto files = agent->Status().Watch.Files;
  ASSERT_EQ(files.size(), 20u);
  EXPECT_EQ(files.front().Name, "f25.pdf");
  EXPECT_EQ(files.back().Name, "f6.pdf");
  EXPECT_EQ(toJSON(agent->Status())["watch"]["files"].size(), 20u);
}

TEST_F(WatchTest, PiecesAreOneMebibyteEach) {
  struct Case {
    const char* name;
    std::size_t size;
    std::vector<std::size_t> pieces;  // sizes in order; empty: too big
  } cases[] = {
      {"limit.pdf", 16 << 20, std::vector<std::size_t>(16, 1 << 20)},
      {"half.pdf", (5 << 20) / 2, {1 << 20, 1 << 20, 1 << 19}},
      {"over.pdf", (16 << 20) + 1, {}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string bytes = contentFor(k.name, k.size);
    put(k.name, bytes);
    const std::size_t requests = hub.requests().size(), pieces = hub.pieces().size();
    const TimePoint at = std::chrono::system_clock::now();
    setWatchClock(at);
    auto sent = send(k.name);
    if (k.pieces.empty()) {
      ASSERT_FALSE(sent);
      EXPECT_TRUE(sent.error().is(errMovedToFailed()));
      EXPECT_EQ(hub.requests().size(), requests);  // no network call at all
      const std::string reason = "Too big for one scan (16 MB at most) — scan fewer pages at a time.";
      EXPECT_EQ(readFile(joinPath(invoices, "Failed/over.pdf.txt")).value(),
                "Navo Hub couldn't take this file:\r\n" + reason + "\r\n");
      EXPECT_EQ(readFile(joinPath(invoices, "Failed/over.pdf")).value().size(), k.size);
      EXPECT_EQ(agent->Status().Watch.Files[0].Error, reason);
      continue;
    }
    ASSERT_TRUE(sent) << sent.error().message();
    const auto got = hub.pieces();
    ASSERT_EQ(got.size() - pieces, k.pieces.size());
    for (std::size_t i = 0; i < k.pieces.size(); ++i) {
      EXPECT_EQ(got[pieces + i].index, static_cast<std::int64_t>(i));
      EXPECT_EQ(got[pieces + i].data.size(), k.pieces[i]);
    }
    const SimFile file = hub.files().back();
    EXPECT_EQ(file.chunks, static_cast<std::int64_t>(k.pieces.size()));
    EXPECT_TRUE(file.data == bytes);
    EXPECT_TRUE(readFile(sentPath(k.name, at)).value() == bytes);
    EXPECT_FALSE(pathExists(path(k.name)).value());
  }
}

TEST_F(WatchTest, MissingPiecesAreSentAgainOnce) {
  const std::size_t size = (4 << 20) + 1;  // five pieces
  struct Case {
    const char* name;
    std::vector<std::int64_t> received;  // the 409 answers to the finishing calls
    std::vector<std::int64_t> indexes;
    bool ok;
  } cases[] = {
      {"two.pdf", {2}, {0, 1, 2, 3, 4, 2, 3, 4}, true},
      {"twice.pdf", {2, 3}, {0, 1, 2, 3, 4, 2, 3, 4}, false},
      {"below.pdf", {-3}, {0, 1, 2, 3, 4, 0, 1, 2, 3, 4}, true},
      {"past.pdf", {7}, {0, 1, 2, 3, 4}, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    put(k.name, contentFor(k.name, size));
    for (auto r : k.received) hub.injectFault(kFinish, SimFault::conflict(r));
    const std::size_t before = hub.pieces().size();
    auto sent = send(k.name);
    std::vector<std::int64_t> indexes;
    std::set<std::string> ids;
    const auto got = hub.pieces();
    for (std::size_t i = before; i < got.size(); ++i) {
      indexes.push_back(got[i].index);
      ids.insert(got[i].uploadId);
    }
    EXPECT_EQ(indexes, k.indexes);
    EXPECT_EQ(ids.size(), 1u);  // one upload id for all of one call
    EXPECT_EQ(bool(sent), k.ok);
    if (!k.ok) {
      EXPECT_EQ(sent.error().message(), "Navo Hub didn't get the whole file");
      EXPECT_TRUE(pathExists(path(k.name)).value());
    }
  }
}

TEST_F(WatchTest, RefusedFilesAreFiledUnderFailedWithANote) {
  struct Case { int status; const char* name; const char* error; } cases[] = {
      {400, "a.pdf", "This file isn't a PDF or an image."},
      {413, "b.pdf", "That scan is larger than Navo Hub takes."},
      {415, "c.heic", "HEIC images aren't taken yet — save scans as PDF."},
  };
  ASSERT_TRUE(makeDirs(joinPath(invoices, "Failed")));
  ASSERT_TRUE(writeFile(joinPath(invoices, "Failed/c.heic"), "an older refusal"));
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    put(k.name, contentFor(k.name, 3000));
    hub.injectFault(kFinish, SimFault::refusal(k.status, k.error));
    auto sent = send(k.name);
    ASSERT_FALSE(sent);
    EXPECT_TRUE(sent.error().is(errMovedToFailed()));
    EXPECT_EQ(sent.error().message(), "moved to Failed");
    EXPECT_FALSE(pathExists(path(k.name)).value());
    EXPECT_EQ(readFile(joinPath(invoices, std::string("Failed/") + k.name + ".txt")).value(),
              std::string("Navo Hub couldn't take this file:\r\n") + k.error + "\r\n");
    const FileRecord rec = agent->Status().Watch.Files.at(0);
    EXPECT_EQ(rec.Name, k.name);
    EXPECT_FALSE(rec.OK);
    EXPECT_EQ(rec.Error, k.error);
    EXPECT_NE(log().find(std::string(k.name) + " not taken: " + k.error), std::string::npos);
  }
  // The earlier file keeps its name; the note is named after the file as found.
  EXPECT_EQ(readFile(joinPath(invoices, "Failed/c.heic")).value(), "an older refusal");
  EXPECT_TRUE(pathExists(joinPath(invoices, "Failed/c (2).heic")).value());
}

TEST_F(WatchTest, ADuplicateIsFiledAsSentWithANote) {
  const std::string bytes = contentFor("same", 5000);
  put("a.pdf", bytes);
  put("b.pdf", bytes);
  const TimePoint at = std::chrono::system_clock::now();
  setWatchClock(at);
  ASSERT_TRUE(send("a.pdf"));
  ASSERT_TRUE(send("b.pdf"));
  const auto files = agent->Status().Watch.Files;
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].Name, "b.pdf");
  EXPECT_TRUE(files[0].OK);
  EXPECT_EQ(files[0].Note, "already in Navo Hub");
  EXPECT_TRUE(files[1].Note.empty());
  EXPECT_TRUE(pathExists(sentPath("b.pdf", at)).value());
  const auto pieces = hub.pieces();
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_NE(pieces[0].uploadId, pieces[1].uploadId);
  const auto got = hub.files();
  EXPECT_NE(log().find(format("sent b.pdf (5000 bytes) as invoice file %d, a duplicate", got[1].id)),
            std::string::npos)
      << log();
  EXPECT_NE(log().find(format("sent a.pdf (5000 bytes) as invoice file %d\n", got[0].id)), std::string::npos);
}

// Sent but not filed (the month's folder can't be made: no space, no
// right): the file stays, is not sent again, is counted once, and the page
// says why until it is filed.
TEST_F(WatchTest, ASentFileThatCantBeMovedIsNotSentAgain) {
  const std::string bytes = contentFor("stuck", 3000);
  put("scan.pdf", bytes);
  const TimePoint t0 = modOf("scan.pdf") + 10s;
  const std::string month = joinPath(joinPath(invoices, "Sent"), localMonth(t0));
  ASSERT_TRUE(makeDirs(joinPath(invoices, "Sent")));
  ASSERT_TRUE(writeFile(month, "a file in the way"));
  ASSERT_FALSE(scanAt(t0));
  ASSERT_FALSE(scanAt(t0 + 3s));
  ASSERT_EQ(hub.files().size(), 1u);
  EXPECT_TRUE(pathExists(path("scan.pdf")).value());
  EXPECT_NE(log().find("sent scan.pdf but couldn't move it to Sent: "), std::string::npos) << log();
  for (Duration later : {6s, 33s, 63s, 303s, 3600s}) {
    ASSERT_FALSE(scanAt(t0 + later));
    const WatchStatus w = agent->Status().Watch;
    EXPECT_TRUE(startsWith(w.FilingError, "scan.pdf was sent but can't be moved to Sent: ")) << w.FilingError;
    EXPECT_EQ(toJSON(w)["filing_error"], w.FilingError);
    EXPECT_EQ(w.SentToday, 1);
    EXPECT_EQ(w.Waiting, 0);
  }
  EXPECT_EQ(hub.files().size(), 1u);
  EXPECT_EQ(agent->Status().Watch.Files.size(), 1u);

  // Once the way is clear it is filed, and the problem is gone.
  ASSERT_TRUE(removeFile(month));
  ASSERT_FALSE(scanAt(t0 + 3603s));
  EXPECT_TRUE(readFile(joinPath(month, "scan.pdf")).value() == bytes);
  EXPECT_FALSE(pathExists(path("scan.pdf")).value());
  EXPECT_TRUE(agent->Status().Watch.FilingError.empty());
  EXPECT_FALSE(toJSON(agent->Status().Watch).contains("filing_error"));
  EXPECT_EQ(hub.files().size(), 1u);
  EXPECT_EQ(agent->Status().Watch.SentToday, 1);
}

// Another file under the remembered name is a new scan.
TEST_F(WatchTest, ANewFileUnderAStuckNameIsSent) {
  put("scan.pdf", contentFor("stuck", 3000));
  const TimePoint t0 = modOf("scan.pdf") + 10s;
  const std::string month = joinPath(joinPath(invoices, "Sent"), localMonth(t0));
  ASSERT_TRUE(makeDirs(joinPath(invoices, "Sent")));
  ASSERT_TRUE(writeFile(month, "a file in the way"));
  ASSERT_FALSE(scanAt(t0));
  ASSERT_FALSE(scanAt(t0 + 3s));
  ASSERT_EQ(hub.files().size(), 1u);
  ASSERT_TRUE(removeFile(path("scan.pdf")));
  put("scan.pdf", contentFor("another", 3000));
  const TimePoint t1 = modOf("scan.pdf") + 10s;
  ASSERT_FALSE(scanAt(t1));
  ASSERT_FALSE(scanAt(t1 + 3s));
  ASSERT_EQ(hub.files().size(), 2u);
  EXPECT_TRUE(hub.files()[1].data == contentFor("another", 3000));
  EXPECT_FALSE(hub.files()[1].duplicate);
}

// A Failed note that can't be written is logged and shown, never left
// empty, and written once it can be.
TEST_F(WatchTest, AFailedNoteThatCantBeWrittenIsShown) {
  put("a.pdf", contentFor("refused", 3000));
  ASSERT_TRUE(makeDirs(joinPath(invoices, "Failed/a.pdf.txt")));  // in the note's way
  hub.injectFault(kFinish, SimFault::refusal(415, "Not a kind of file Navo Hub takes."));
  const TimePoint t0 = modOf("a.pdf") + 10s;
  ASSERT_FALSE(scanAt(t0));
  ASSERT_FALSE(scanAt(t0 + 3s));
  EXPECT_TRUE(pathExists(joinPath(invoices, "Failed/a.pdf")).value());
  EXPECT_NE(log().find("couldn't write the note on a.pdf in Failed: "), std::string::npos) << log();
  EXPECT_TRUE(startsWith(agent->Status().Watch.FilingError, "a.pdf is in Failed but its note can't be written: "))
      << agent->Status().Watch.FilingError;
  EXPECT_FALSE(pathExists(joinPath(invoices, "Failed/a.pdf.txt.tmp")).value());

  ASSERT_TRUE(std::filesystem::remove(toPath(joinPath(invoices, "Failed/a.pdf.txt"))));
  ASSERT_FALSE(scanAt(t0 + 6s));
  EXPECT_EQ(readFile(joinPath(invoices, "Failed/a.pdf.txt")).value(),
            "Navo Hub couldn't take this file:\r\nNot a kind of file Navo Hub takes.\r\n");
  EXPECT_TRUE(agent->Status().Watch.FilingError.empty());
  EXPECT_EQ(hub.files().size(), 0u);
}

TEST_F(WatchTest, ARefusedTokenUnpairsAndStopsTheScan) {
  put("a.pdf", "first");
  put("b.pdf", "second");
  hub.injectFault(kPieces, SimFault::unauthorized());
  const TimePoint t0 = modOf("b.pdf") + 10s;
  ASSERT_FALSE(scanAt(t0));
  EXPECT_TRUE(scanAt(t0 + 3s));
  EXPECT_EQ(fileRequests(), 1u);  // b.pdf was not tried
  const ordered_json st = toJSON(agent->Status());
  EXPECT_EQ(st["paired"], false);
  EXPECT_EQ(st["unpaired_note"], kRefusedTokenNote);
  EXPECT_TRUE(pathExists(path("a.pdf")).value());
}

TEST_F(WatchTest, FolderProblemsAreShown) {
  ASSERT_TRUE(writeFile(dir.file("plain-file"), "x"));
  const std::string blocked = joinPath(dir.file("plain-file"), "Invoices");
  agent->setWatchOverride(blocked);
  ASSERT_FALSE(scanAt(std::chrono::system_clock::now()));
  EXPECT_TRUE(startsWith(agent->Status().Watch.Error, "Can't use the folder " + blocked + ": "))
      << agent->Status().Watch.Error;
  EXPECT_EQ(agent->Status().Watch.Dir, blocked);
}

TEST_F(WatchTest, NothingIsLostWhenNavoHubFailsAFifthOfTheTime) {
  std::mt19937 rng(20261231);
  std::map<std::string, std::string> made;  // name -> bytes
  const char* types[] = {".pdf", ".jpg", ".png", ".tiff"};
  for (int i = 0; i < 200; ++i) {
    const std::string name = format("scan-%d%s", i, types[i % 4]);
    std::size_t size;
    const int kind = static_cast<int>(rng() % 100);
    if (i == 17 || i == 123) size = kMaxScanSize + 1;
    else if (kind < 65) size = 1 + rng() % 65536;
    else if (kind < 85) size = 65536 + rng() % (1 << 20);
    else size = (1 << 20) + rng() % (2 << 20);
    made[name] = contentFor(name, size);
    put(name, made[name]);
  }
  hub.injectRandomFaults(kPieces, 0.2,
                         {SimFault::serverErrorHtml(), SimFault::drop(), SimFault::refusal(503, "busy"),
                          SimFault::delay(20ms)},
                         1);
  hub.injectRandomFaults(kFinish, 0.2,
                         {SimFault::serverErrorHtml(), SimFault::drop(), SimFault::dropReply(),
                          SimFault::conflict(0), SimFault::refusal(415, "Not a kind of file Navo Hub takes.")},
                         2);

  TimePoint t = std::chrono::system_clock::now() + 1min;
  for (int scan = 0; scan < 300; ++scan, t += 15s) {
    ASSERT_FALSE(scanAt(t));
    if (agent->Status().Watch.Waiting == 0 && scan > 0) break;
  }

  std::map<std::string, int> received;  // bytes -> times received as new
  for (const auto& f : hub.files()) {
    if (!f.duplicate) ++received[f.data];
    bool known = false;
    for (const auto& [name, bytes] : made) known = known || bytes == f.data;
    EXPECT_TRUE(known) << "a file arrived that no scan holds: " << f.name;
  }
  const std::string sent = joinPath(joinPath(invoices, "Sent"), localMonth(t));
  int inSent = 0, inFailed = 0, stayed = 0;
  for (const auto& [name, bytes] : made) {
    SCOPED_TRACE(name);
    const bool s = pathExists(joinPath(sent, name)).value();
    const bool f = pathExists(joinPath(invoices, "Failed/" + name)).value();
    const bool here = pathExists(path(name)).value();
    EXPECT_EQ(int(s) + int(f) + int(here), 1);
    EXPECT_LE(received[bytes], 1);
    if (s) {
      ++inSent;
      EXPECT_TRUE(readFile(joinPath(sent, name)).value() == bytes);
      EXPECT_EQ(received[bytes], 1);
    } else if (f) {
      ++inFailed;
      EXPECT_TRUE(readFile(joinPath(invoices, "Failed/" + name)).value() == bytes);
      EXPECT_TRUE(startsWith(readFile(joinPath(invoices, "Failed/" + name + ".txt")).value(),
                             "Navo Hub couldn't take this file:\r\n"));
    } else if (here) {
      ++stayed;
      EXPECT_TRUE(readFile(path(name)).value() == bytes);
    }
  }
  EXPECT_GE(inFailed, 2);  // the two that are too big, at least
  EXPECT_GT(inSent, 150);
  // The faults did come: about a fifth of the upload requests, replies lost
  // after a file was taken among them.
  std::size_t requests = 0, faulted = 0, lostReplies = 0;
  for (const auto& r : hub.requests()) {
    if (!startsWith(r.target, kFinish)) continue;
    ++requests;
    if (!r.fault.empty()) ++faulted;
    if (r.fault == "reply dropped" && r.method == "POST") ++lostReplies;
  }
  EXPECT_GT(faulted * 10, requests);
  EXPECT_LT(faulted * 10, requests * 3);
  EXPECT_GT(lostReplies, 0u);
  std::printf("sent %d, failed %d, still waiting %d\n", inSent, inFailed, stayed);
}

// The watcher as the session's third task, its ticks given by the test.
class WatchLoopTest : public AgentFixture {};

TEST_F(WatchLoopTest, TurningTheWatchOffStopsScanningAndOnStartsAgain) {
  ticks = std::make_shared<TickGate>();
  const TimePoint t0 = std::chrono::system_clock::now() + 1h;
  setWatchClock(t0);
  ASSERT_TRUE(makeDirs(invoices));
  ASSERT_TRUE(writeFile(joinPath(invoices, "scan.pdf"), "invoice"));
  hub.injectFault(kFinish, SimFault::refusal(503, "Navo Hub is busy"));
  pairInFile();
  startAgent();
  ASSERT_TRUE(ticks->waitPasses(1));
  ASSERT_TRUE(ticks->step());
  EXPECT_EQ(agent->Status().Watch.Error, "scan.pdf: Navo Hub is busy (trying again in 30s)");

  ASSERT_TRUE(agent->SetWatch(false));
  WatchStatus w = agent->Status().Watch;
  EXPECT_FALSE(w.On);
  EXPECT_TRUE(w.Error.empty());
  EXPECT_TRUE(decodeConfig(readFile(store->path()).value()).value().WatchOff);
  EXPECT_NE(log().find("folder watch turned off"), std::string::npos);
  const std::size_t requests = hub.requests().size();
  setWatchClock(t0 + 60s);
  ASSERT_TRUE(ticks->step());
  ASSERT_TRUE(ticks->step());
  EXPECT_TRUE(hub.files().empty());
  const auto seen = hub.requests();
  for (std::size_t i = requests; i < seen.size(); ++i)
    EXPECT_FALSE(startsWith(seen[i].target, kFinish)) << seen[i].target;

  ASSERT_TRUE(agent->SetWatch(true));
  EXPECT_NE(log().find("folder watch turned on"), std::string::npos);
  ASSERT_TRUE(ticks->step());
  ASSERT_EQ(hub.waitForFiles(1, 5s).size(), 1u);
  const ordered_json watch = toJSON(agent->Status())["watch"];
  EXPECT_EQ(watch["dir"], invoices);
  EXPECT_EQ(watch["on"], true);
  EXPECT_FALSE(watch.contains("error"));
  EXPECT_EQ(watch["sent_today"], 1);
  EXPECT_EQ(watch["waiting"], 0);
  EXPECT_EQ(watch["files"][0]["name"], "scan.pdf");
  EXPECT_EQ(watch["files"][0]["ok"], true);
}

}  // namespace
}  // namespace navo
