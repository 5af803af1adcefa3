// The job journal's file: what an earlier run left becomes the right
// results, whatever state the file was cut in.
#include "agent/journal.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "tests/support/testdir.h"

namespace navo {
namespace {

using namespace std::chrono_literals;

const TimePoint kWall = TimePoint(std::chrono::milliseconds(1'800'000'000'000));

struct Want {
  std::int64_t id;
  const char* error;  // nullptr: printed
};

void expectOutbox(const jobJournal& j, const std::vector<Want>& want, const std::string& label) {
  ASSERT_EQ(j.outbox().size(), want.size()) << label;
  for (std::size_t i = 0; i < want.size(); ++i) {
    const OutboxEntry& e = j.outbox()[i];
    EXPECT_EQ(e.id, want[i].id) << label;
    if (want[i].error) {
      ASSERT_TRUE(e.printErr) << label << " job " << e.id;
      EXPECT_EQ(e.printErr->message(), want[i].error) << label;
    } else {
      EXPECT_FALSE(e.printErr) << label << " job " << e.id;
    }
    EXPECT_EQ(e.pairing, "hub agent 7") << label;
  }
}

TEST(JobJournal, WhatAnEarlierRunLeftGetsItsResult) {
  const std::string batch = R"({"batch":[1,2,3,4],"pairing":"hub agent 7"})" "\n";
  struct Case {
    std::string label, text;
    std::vector<Want> want;
  } cases[] = {
      {"a kill between started and done, with a line cut short",
       batch + R"({"started":1})" "\n" R"({"done":1,"at":1800000000000,"pairing":"hub agent 7"})" "\n"
               R"({"reported":1})" "\n" R"({"started":2})" "\n" R"({"done":2,"at":18)",
       {{2, kStoppedWhilePrinting}, {3, kStoppedBeforePrinting}, {4, kStoppedBeforePrinting}}},
      {"results waiting, one of them a failure, and the zeros of a lost write",
       batch + R"({"started":1})" "\n" R"({"done":1,"at":1,"pairing":"hub agent 7","error":"paper out"})" "\n"
               R"({"started":2})" "\n" R"({"done":2,"at":1,"pairing":"hub agent 7"})" "\n"
               R"({"done":3,"at":1,"pairing":"hub agent 7","error":"unsupported job format X"})" "\n"
               R"({"done":4,"at":1,"pairing":"hub agent 7"})" "\n" R"({"reported":4})" "\n" +
           std::string(64, '\0'),
       {{1, "paper out"}, {2, nullptr}, {3, "unsupported job format X"}}},
      {"everything reported", batch + R"({"done":1,"at":1,"pairing":"hub agent 7"})" "\n"
                                      R"({"done":2,"at":1,"pairing":"hub agent 7"})" "\n"
                                      R"({"done":3,"at":1,"pairing":"hub agent 7"})" "\n"
                                      R"({"done":4,"at":1,"pairing":"hub agent 7"})" "\n"
                                      R"({"reported":2})" "\n" R"({"reported":1})" "\n"
                                      R"({"reported":3})" "\n" R"({"reported":4})" "\n",
       {}},
      {"not a journal at all", "\x7f" "ELF\x02\x01\x01 garbage\n{\"done\":\"x\"}\n[1,2]\n", {}},
  };
  for (const auto& c : cases) {
    TestDir dir;
    const std::string path = dir.file("jobs.journal");
    ASSERT_TRUE(writeFileAtomic(path, c.text));
    std::vector<std::string> notes;
    std::deque<OutboxEntry> first;
    {
      jobJournal j;
      ASSERT_TRUE(j.open(path, kWall, Clock::now(), notes)) << c.label;
      expectOutbox(j, c.want, c.label);
      for (const auto& w : c.want) EXPECT_TRUE(j.holds(w.id)) << c.label;
      first = j.outbox();
    }
    // The file now holds just the outbox, and reads back as the same.
    jobJournal again;
    ASSERT_TRUE(again.open(path, kWall + 1h, Clock::now(), notes)) << c.label;
    expectOutbox(again, c.want, c.label + " (read again)");
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(again.outbox()[i].at, first[i].at) << c.label;
      EXPECT_TRUE(again.outbox()[i].earlierRun) << c.label;
    }
  }
}

// One run's life: a batch, its jobs started and done, their reports; the
// journal is emptied between batches once nothing in it is needed, and a
// kill at any line boundary would have left a readable file.
TEST(JobJournal, EmptiedWhenNothingIsLeftAndNeverTooLong) {
  TestDir dir;
  const std::string path = dir.file("jobs.journal");
  std::vector<std::string> notes;
  jobJournal j;
  ASSERT_TRUE(j.open(path, kWall, Clock::now(), notes));
  j.received({1, 2}, "hub agent 7");
  j.started(1);
  j.done({1, std::nullopt, kWall, "hub agent 7", Clock::now()});
  j.reported(1);
  j.started(2);
  j.done({2, Error("paper out"), kWall, "hub agent 7", Clock::now()});
  EXPECT_TRUE(j.holds(1));  // reported in this run: not printed again either
  j.idle();
  EXPECT_FALSE(readFile(path).value().empty());  // job 2 still waits
  j.reported(2);
  j.idle();
  EXPECT_EQ(readFile(path).value(), "");

  // More results than the outbox keeps: the oldest go, each named.
  std::vector<std::int64_t> ids;
  for (std::int64_t id = 10; id < 10 + 105; ++id) ids.push_back(id);
  j.received(ids, "hub agent 7");
  for (std::int64_t id : ids) j.done({id, std::nullopt, kWall, "hub agent 7", Clock::now()});
  ASSERT_EQ(j.outbox().size(), jobJournal::outboxKept);
  EXPECT_EQ(j.outbox().front().id, 15);
  const auto dropped = j.takeNotes();
  ASSERT_EQ(dropped.size(), 5u);
  EXPECT_EQ(dropped[0], "result of job 10 dropped: more than 100 results wait to be reported");
  j = jobJournal();  // as a process that ended: the file is no longer open
  jobJournal reread;
  ASSERT_TRUE(reread.open(path, kWall, Clock::now(), notes));
  EXPECT_EQ(reread.outbox().size(), jobJournal::outboxKept);
  EXPECT_EQ(reread.outbox().front().id, 15);
}

}  // namespace
}  // namespace navo
