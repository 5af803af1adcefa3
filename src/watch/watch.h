// The folder watch's records and rules: the summary the status page shows,
// what the watcher remembers of a file between scans, which names it takes,
// its waits, and the probe that tells whether a scan may still be written.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/text.h"

namespace navo {

// One outcome in the recent-files list.
struct FileRecord {
  std::string Name;  // as found in the folder
  TimePoint At;
  bool OK = false;    // sent; false: refused and filed under Failed
  std::string Note;   // for a sent file: "already in Navo Hub"
  std::string Error;  // for a refused file: the reason
};
ordered_json toJSON(const FileRecord& r);

// The folder watch part of the agent's status.
struct WatchStatus {
  std::string Dir;
  bool On = true;
  std::string Error;
  std::int64_t SentToday = 0;
  std::int64_t Waiting = 0;
  std::vector<FileRecord> Files;  // newest first
};
ordered_json toJSON(const WatchStatus& w);

// What one scan learnt of a file, for the next one.
struct seenFile {
  std::int64_t size = 0;
  TimePoint mod;
  TimePoint retryAt{};  // not before this; zero before any failure
  Duration backoff{0};  // the wait after the last failure
};

// The watcher task's own state, made afresh at each start.
struct scanState {
  std::map<std::string, seenFile> seen;
  std::string day;  // the local date of the last scan, "2026-03-09"
  std::int64_t sentToday = 0;
};

inline constexpr Duration kScanPeriod = std::chrono::seconds(3);
// A file is sent once it has not changed for this long...
inline constexpr Duration kSettleTime = std::chrono::seconds(2);
// ...and nobody holds it open for writing, or it has not changed for this long.
inline constexpr Duration kOpenFileWait = std::chrono::seconds(60);
inline constexpr Duration kFirstBackoff = std::chrono::seconds(30);
inline constexpr Duration kMaxBackoff = std::chrono::seconds(300);
inline constexpr std::size_t kFilesKept = 20;

// A scan's name: not hidden ("." or "~" first) and one of the accepted
// extensions (PDF and the common image types), in any case.
bool acceptedName(std::string_view name);

// The wait after another failure: 30 s, then doubled, at most 300 s.
Duration nextBackoff(Duration last);

// The local date as "2026-03-09" and the local month as "2026-03".
std::string localDay(TimePoint t);
std::string localMonth(TimePoint t);

// The folder watched when neither the command line nor the settings name
// one: %SystemDrive%\Navo Invoices on Windows (C: when the variable is
// empty), $HOME/Navo Invoices elsewhere.
std::string defaultWatchDir();

// True when no program holds the file open for writing, as far as this
// system can tell; false also when the file cannot be opened.
//   Windows: the file opens for reading and writing while sharing both (a
//     writer that shares no write access makes it fail, and so does the
//     read-only attribute).
//   Linux: a read lease can be taken on it (the kernel refuses one while any
//     process has the file open for writing). Where leases are not to be
//     had (a file of another owner, a file system without them) the answer
//     is false, and the watcher's 60-second rule decides.
bool closedForWriting(const std::string& path);

}  // namespace navo
