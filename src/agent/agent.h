// Agent: the running agent's shared state — the link to Navo Hub, the
// printer it chose, this PC's printers, the recent jobs — with pairing,
// unpairing, the status snapshot and the run loop that keeps a paired PC in
// touch with Navo Hub and prints what it sends.
//
// Lock order: mu_ before the settings store's lock, never the reverse. mu_ is
// held only for short copies; never across network or disk work.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "agent/client.h"
#include "agent/journal.h"
#include "base/context.h"
#include "base/version.h"
#include "base/signal.h"
#include "printing/printer_state.h"
#include "printing/sticker.h"
#include "settings/config.h"
#include "watch/scanfile.h"
#include "watch/watch.h"

namespace navo {

// A printer's state and when it was seen.
struct SeenPrinterState {
  PrinterState state;
  TimePoint at;
};
ordered_json toJSON(const SeenPrinterState& s);

// The agent's JSON snapshot for the local page and the tray.
struct Status {
  std::string Version;
  std::string OS;  // osName()
  bool DevBuild = false;  // a development build: it never updates itself
  std::string Machine;
  bool Paired = false;
  std::string BaseURL;
  std::string ShopName;
  bool Connected = false;
  std::optional<TimePoint> LastContact;
  std::string LastError;
  std::string LastErrorKind;  // errorKindName() of the last error
  std::optional<PrinterRef> Printer;
  std::string PrinterLabel;
  std::vector<LocalPrinter> Printers;
  std::vector<JobRecord> Jobs;
  std::string LatestVersion;
  std::string DownloadURL;
  std::string UnpairedNote;
  WatchStatus Watch;
  // The label printer's (Printer's) and the sticker printer's states, when known.
  std::optional<SeenPrinterState> LabelPrinterState;
  std::optional<SeenPrinterState> StickerPrinterState;
};
ordered_json toJSON(const Status& s);

// The unpairing notes shown on the status page.
extern const char* const kRefusedTokenNote;
extern const char* const kUserUnpairedNote;

// What the agent reaches outside itself; tests replace the pieces.
struct AgentDeps {
  std::shared_ptr<HttpClient> http;  // null: the platform's client
  std::function<Result<std::vector<LocalPrinter>>()> listPrinters;
  // Prints one label; gives up waiting on the printer when ctx ends. The
  // agent keeps the printer state it gives (or its failure names).
  std::function<Result<PrinterState>(const Context&, const std::optional<PrinterRef>&, std::string_view)> print;
  // Reads a printer's state without printing (the periodic check); nothing
  // when there is nothing new. Null: queryPrinterState of the printing module.
  std::function<std::optional<PrinterReading>(const Context&, const PrinterRef&)> printerState;
  // Waits for `d`; true when ctx ended first. The retry delays use it.
  std::function<bool(const Context&, Duration)> sleep;
  // The wall clock of the job records and of the folder watcher (file ages,
  // the day, retry times, the outcomes' stamps); null: the system's.
  std::function<TimePoint()> now;
  // The monotonic clock that ages kept results; null: the system's.
  std::function<Clock::time_point()> monotonic;
  // Waits for the folder watcher's next scan; true when ctx ended first.
  // Null: a 3-second ticker.
  std::function<bool(const Context&)> watchTick;
  std::string machine;  // empty: this PC's host name
  std::chrono::milliseconds requestLimit = client::requestLimit;

  // The session's timing.
  Duration helloPeriod = std::chrono::seconds(300);
  Duration printerCheckPeriod = std::chrono::seconds(30);
  // A printer's state is read afresh at a check only when it is older than this.
  Duration printerStateMaxAge = std::chrono::seconds(60);
  Duration helloDeadline = std::chrono::seconds(20);
  Duration reportDeadline = std::chrono::seconds(15);
  Duration reportPauseUnit = std::chrono::seconds(2);
  // How long a quit waits for Navo Hub to take the results it leaves.
  Duration quitLimit = std::chrono::seconds(2);
  // A result from an earlier run is dropped by its saved wall time only
  // after this long into the run: a PC's clock is often wrong for a while
  // after it starts.
  Duration outboxStartGrace = std::chrono::minutes(10);
  // The job journal; empty: "jobs.journal" beside the settings file.
  std::string journalPath;
  // False: the outbox lives in memory only and nothing survives the process
  // (the benchmark's baseline).
  bool keepJournal = true;
};

class Agent {
 public:
  static constexpr int longPollSeconds = 25;
  static constexpr std::size_t jobsKept = 10;  // in the status
  static constexpr std::size_t jobHistoryKept = 20;  // for support
  static constexpr Duration maxRetryDelay = std::chrono::seconds(30);
  // Results Navo Hub has not heard of yet are kept for a later try.
  static constexpr std::size_t unreportedKept = 100;
  static constexpr Duration unreportedMaxAge = std::chrono::hours(24);

  Agent(configStore& cfg, AgentDeps deps);

  // The snapshot; never blocks on the network.
  navo::Status Status();
  // The last jobHistoryKept job records, newest first.
  std::vector<JobRecord> JobHistory();

  // Pairs with the typed address and code; every failure is returned with a
  // text meant for the user.
  Result<> Pair(const Context& ctx, std::string_view address, std::string_view code);
  // Clears the pairing (keeping the address) and ends the session. Never fails.
  void Unpair(const std::string& note);

  // After a failed cloud call of the session that `c` serves: true when the
  // session must stop (the token was refused and the PC is now unpaired, or
  // the session's token is no longer the saved one). A failure of an ended
  // session changes nothing.
  bool handleErr(const Error& e, const client& c);
  void markContact();
  // Lists this PC's printers; true when the list changed.
  bool refreshPrinters();
  // Refreshes the list (a failed listing keeps the last one) and returns a copy.
  std::vector<LocalPrinter> localPrinters();
  // Reads the label and sticker printers' states where the last seen one is
  // older than printerStateMaxAge (nothing when the settings turn it off).
  void refreshPrinterStates(const Context& ctx);

  // The sticker printer of the local page: the saved choice with this PC's
  // printers, saving a new choice (every refusal is a sentence for the
  // user), and the test sticker on the saved one.
  navo::StickerStatus StickerStatus();
  Result<navo::StickerStatus> SetStickerPrinter(const stickerPrinterReq& choice);
  Result<> PrintTestSticker();

  // The run loop, until ctx ends.
  void Run(const Context& ctx);
  void helloLoop(const Context& ctx, const client& c);
  void jobsLoop(const Context& ctx, const client& c);
  // One batch as received: into the journal, then each job in turn (none
  // after a quit).
  void runBatch(const Context& ctx, const client& c, const std::vector<Job>& batch);
  void runJob(const Context& ctx, const client& c, const Job& job);

  // The watch folder given on the command line; set before the tasks start.
  // The version text the page shows, and whether this is a development
  // build (set once, before the tasks start).
  void setVersionText(std::string text, bool devBuild) {
    versionText_ = std::move(text);
    devBuild_ = devBuild;
  }
  void setWatchOverride(std::string dir) { watchOverride_ = std::move(dir); }
  const std::string& watchOverride() const { return watchOverride_; }

  // The folder watch (watch/watcher.cpp, watch/upload.cpp).
  std::string watchDir();
  // Saves the watch on or off; a failed save is returned as it came.
  Result<> SetWatch(bool on);
  void recordFile(const std::string& name, TimePoint at, bool ok, const std::string& note,
                  const std::string& error);
  void setWatchErr(const std::string& text);
  // The watcher's task: until ctx ends or the PC is no longer paired.
  void watchLoop(const Context& ctx, const client& c);
  // One scan; true when the watcher must stop.
  bool watchOnce(const Context& ctx, const client& c, scanState& state);
  // Sends one finished file and files it: success (sent; filed, or kept in
  // `state` as sent but not filed), errMovedToFailed (refused and filed
  // under Failed, or kept in `state`), errChanged (it changed since the scan
  // or during the upload: not filed), errNoLongerPaired, or an error worth
  // a retry. Without a state nothing is kept and any change counts from the
  // open.
  Result<> sendFile(const Context& ctx, const client& c, const std::string& dir,
                    const std::string& name, const std::string& path, scanState* state = nullptr);

  const std::string& machine() const { return machine_; }
  configStore& settings() { return cfg_; }

 private:
  enum class HelloOutcome { ok, failed, stop };
  // One hello; stop when the hello loop must stop.
  HelloOutcome sayHello(const Context& ctx, const client& c);
  // The printer for a job that names none: the one the session's hello
  // named, waiting for the first hello to get through (at most the hello
  // deadline); an error saying why when it did not.
  Result<std::optional<PrinterRef>> sessionPrinter();
  void poke() { wake_.post(); }
  // Unpair's work; `transition` holds pairingMu_ and is released on return.
  void unpairLocked(const std::string& note, std::unique_lock<std::mutex>& transition);
  std::string watchDir(const Config& cfg) const;
  // Keeps what a print on `printer`, begun at `asked`, showed of its state.
  void notePrint(const std::optional<PrinterRef>& printer, const Result<PrinterState>& printed, TimePoint asked);
  // Keeps a state seen at `seen` (when its question was put), unless one
  // seen later is kept already: a slow reading never hides a newer one.
  void noteState(const PrinterRef& printer, const PrinterState& state, TimePoint seen);
  // The kept state of a printer; mu_ must be held.
  std::optional<SeenPrinterState> seenState(const std::optional<PrinterRef>& printer) const;
  // The watch snapshot; mu_ must be held.
  WatchStatus watchStatus();
  // Files a refused scan under Failed with its note; always errMovedToFailed.
  Result<> failFile(const std::string& dir, const std::string& name, ScanFile& file,
                    const std::string& reason, scanState* state);
  // Tries again to file a scan that went but was not filed. False when the
  // file at the name is not that scan any more (it is forgotten then).
  bool refile(const std::string& dir, const std::string& name, scanState& state);
  // Writes the Failed notes that are still missing.
  void writeNotes(scanState& state);

  // Up to `attempts` tries; false when Navo Hub did not get the result.
  bool report(const Context& ctx, const client& c, std::int64_t id,
              const std::optional<Error>& printErr, int attempts);
  // Gives a job its result: in the journal's outbox, then reported.
  void finishJob(const Context& ctx, const client& c, OutboxEntry result);
  // Sends the kept results, oldest first, one try each; stops at the first
  // failure. True when the session must stop (the token was refused).
  bool sendUnreported(const Context& ctx, const client& c);
  // Whether a kept result is too old to send.
  bool tooOld(const OutboxEntry& e);
  // After a quit: the results the batch left go to Navo Hub within the quit
  // limit, or stay in the journal for the next start.
  void reportAtQuit(const client& c);
  void logJournalNotes();

  configStore& cfg_;
  AgentDeps deps_;
  std::string machine_;
  std::string watchOverride_;
  std::string versionText_ = kVersion;
  bool devBuild_ = false;
  WakeSignal wake_;

  // Held by Pair and Unpair across their settings save and field changes, by
  // Status, so that no snapshot shows a pairing change half-done (unpaired
  // but without its note, say), by Run from its read of the settings to the
  // new session's cancel function, so that a pairing never misses the session
  // it must end, and by handleErr's check of the session's token. Taken
  // before mu_ and the settings lock.
  std::mutex pairingMu_;
  std::mutex mu_;
  bool connected_ = false;
  std::optional<TimePoint> lastContact_;
  std::string lastError_;
  std::string lastErrorKind_;
  std::optional<PrinterRef> printer_;
  std::optional<std::vector<LocalPrinter>> printers_;
  std::string listError_;  // the printer listing's failure last logged
  std::deque<JobRecord> jobs_;  // newest first
  std::string latestVersion_;
  std::string downloadURL_;
  std::string unpairedNote_;
  CancelFunc cancel_;
  // Printer states by the printer's description.
  std::map<std::string, SeenPrinterState> printerStates_;

  // Set by Run for each session before its tasks start, read by them.
  // firstHello_ ends with the session's first successful hello: a job that
  // names no printer needs the hello's.
  std::optional<Context> firstHello_;
  CancelFunc helloSucceeded_;
  // Under mu_: whether this session's hello got through, and the last
  // failure of its hello.
  bool sessionHelloOK_ = false;
  std::optional<Error> lastHelloErr_;
  // The hello task's own: the failure last logged, so that retries of one
  // failure log it once.
  std::string helloLogged_;
  std::string pairing_;
  // Run's root: a print gives up waiting for its printer (an address
  // lookup, say) when the program stops, never at a session's end.
  std::optional<Context> printCtx_;
  // Only the jobs task (and Run between sessions) touches it.
  jobJournal journal_;
  Clock::time_point startedAt_;

  // The folder watcher's figures, under mu_.
  std::string watchErr_;
  std::string watchFilingErr_;
  std::vector<FileRecord> watchFiles_;
  std::int64_t watchSentToday_ = 0;
  std::int64_t watchWaiting_ = 0;
};

// The agent with the platform's HTTP client and printers.
std::unique_ptr<Agent> newAgent(configStore& cfg);

}  // namespace navo
