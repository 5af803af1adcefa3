// The folder watch's records and rules: the summary the status page shows,
// what the watcher remembers of a file between scans, which names it takes
// and its waits.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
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
  // Scans that went but could not be filed, one line each; until they are.
  std::string FilingError;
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
  // When the watcher first saw it so. A file's age counts from its time
  // stamp, or from here when that lies ahead (a file dated in the future).
  TimePoint seenAt{};
};

// Which file a scan is, across scans and renames that did not happen: its
// size, its change time and a digest of its first and last bytes.
struct scanIdentity {
  std::int64_t size = 0;
  TimePoint changed;
  std::array<std::uint8_t, 32> ends{};
  bool operator==(const scanIdentity&) const = default;
};

// A scan that went (sent, or refused) but could not be filed. It stays in
// the folder and is filed as soon as that works; it is never sent again
// while it is the same file.
struct unfiledScan {
  scanIdentity id;
  bool sent = false;   // sent: it belongs in Sent; refused: in Failed
  std::string reason;  // refused: the note's text
  std::string error;   // the last failure to file it, as the page shows it
};

// A Failed note that could not be written yet.
struct pendingNote {
  std::string path, text;
  std::string error;  // as the page shows it
};

// The watcher task's own state, made afresh at each start.
struct scanState {
  std::map<std::string, seenFile> seen;
  std::string day;  // the local date of the last scan, "2026-03-09"
  std::int64_t sentToday = 0;
  std::map<std::string, unfiledScan> unfiled;  // by name in the folder
  std::map<std::string, pendingNote> notes;    // by the refused file's name
  // The folder's own time before the last listing, where it can be
  // trusted: a scan that finds it the same, with nothing pending, has
  // nothing to list.
  std::string quietDir;
  std::optional<TimePoint> quietTime;
};

inline constexpr Duration kScanPeriod = std::chrono::seconds(3);
// A file is sent once it has not changed for this long...
inline constexpr Duration kSettleTime = std::chrono::seconds(2);
// ...and nobody holds it open for writing, or it has not changed for this long.
inline constexpr Duration kOpenFileWait = std::chrono::seconds(60);
inline constexpr Duration kFirstBackoff = std::chrono::seconds(30);
inline constexpr Duration kMaxBackoff = std::chrono::seconds(300);
inline constexpr std::size_t kFilesKept = 20;
// The folder's time is trusted once it is this much older than the listing
// that followed it: an entry made within the same tick of the file
// system's clock could leave it as it was.
inline constexpr Duration kFolderTimeMargin = std::chrono::seconds(2);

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

}  // namespace navo
