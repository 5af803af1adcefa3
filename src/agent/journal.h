// The job journal and the results outbox: what the agent did with each job
// Navo Hub handed it, kept on disk in the data folder, so that a quit, a
// crash or a power cut never leaves a job without its result and never has
// the agent print a job twice.
//
// One file of JSON lines, appended to and never edited in place: a batch as
// received (its job ids), a job started (just before its bytes go to the
// printer), a job done (its result, waiting in the outbox), a result
// reported. Nothing of a label's bytes is kept. A killed process loses no
// line it wrote; a line cut by a power cut is skipped when read. The batch
// line alone is synced to the disk (one sync per poll that brought jobs,
// never one per job).
//
// When it is opened, whatever an earlier run left unfinished becomes a
// result in the outbox: a job never started failed "stopped before
// printing", one started and never done failed "stopped while printing".
// The file is then rewritten whole with just the outbox, and emptied again
// whenever nothing is left in it.
//
// Not safe for concurrent use: the agent's jobs task owns it (and Run,
// between sessions).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/files.h"
#include "base/text.h"

namespace navo {

// The results given to jobs an earlier run left unfinished.
extern const char* const kStoppedBeforePrinting;
extern const char* const kStoppedWhilePrinting;

// A job's result that Navo Hub has not heard of yet.
struct OutboxEntry {
  std::int64_t id = 0;
  std::optional<Error> printErr;  // none: printed
  TimePoint at;                   // the wall clock when it was known
  std::string pairing;            // the pairing it belongs to (base address and agent)
  // For its age: the monotonic time it was kept in this run (for one from
  // an earlier run, the time the journal was opened), and whether it came
  // from an earlier run, whose age only the wall clock can tell.
  Clock::time_point since;
  bool earlierRun = false;
};

class jobJournal {
 public:
  static constexpr std::size_t outboxKept = 100;
  // Past this size the file is rewritten with just what it must hold.
  static constexpr std::int64_t compactAt = 1 << 20;

  // No file: an outbox in memory only (tests of other parts, a journal that
  // cannot be opened).
  jobJournal() = default;
  // Reads what an earlier run left in `path` (a missing file is an empty
  // journal), turns it into outbox entries and rewrites the file. `notes`
  // gets one line per thing worth logging; an error means the file could
  // not be written, and the journal then runs in memory.
  Result<> open(const std::string& path, TimePoint wallNow, Clock::time_point now,
                std::vector<std::string>& notes);

  // A batch as received, before the first of its jobs is printed.
  void received(const std::vector<std::int64_t>& ids, const std::string& pairing);
  // Whether the journal already holds this job, unfinished, with a result
  // not yet reported, or reported in this run: such a job is never printed
  // again.
  bool holds(std::int64_t id) const;
  // Just before the job's bytes go to the printer.
  void started(std::int64_t id);
  // The job's result is known: it waits in the outbox until reported.
  void done(OutboxEntry result);
  // Navo Hub got the result, or it was dropped: it leaves the outbox.
  void reported(std::int64_t id);
  // Between batches: a journal left with nothing in it is emptied, so that
  // the file stays small without a rewrite per job.
  void idle();

  // The outbox, oldest first; at most outboxKept (the oldest go first,
  // each named in the notes of `done`).
  const std::deque<OutboxEntry>& outbox() const { return outbox_; }
  // The notes of the last call that had something to say (a dropped result,
  // a failed write), taken by the caller.
  std::vector<std::string> takeNotes();

  const std::string& path() const { return path_; }

 private:
  enum class State { received, started };
  struct Unfinished {
    State state = State::received;
    std::string pairing;
  };
  // Writes the pending lines (with one sync when asked).
  void flush(bool sync = false);
  // Rewrites the file whole (through a synced ".tmp" and a rename) with
  // what it must hold: the unfinished jobs and the outbox.
  Result<> rewrite();
  // Reopens the file for appending; a failure leaves the journal in memory.
  void reopen();
  void keep(OutboxEntry e);

  std::string path_;
  AppendFile file_;
  std::int64_t written_ = 0;   // bytes in the file
  std::string pending_;        // "reported" lines, written with the next line
  std::map<std::int64_t, Unfinished> unfinished_;
  std::deque<OutboxEntry> outbox_;
  // The jobs reported in this run, newest last (at most recentKept): a job
  // Navo Hub hands out again after its result reached it is not printed
  // again either.
  static constexpr std::size_t recentKept = 1000;
  std::deque<std::int64_t> recent_;
  std::unordered_set<std::int64_t> recentSet_;
  std::vector<std::string> notes_;
};

}  // namespace navo
