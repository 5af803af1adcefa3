// The watched folder as the watcher touches it: a listing that tells plain
// files from links and devices without following anything, and a scan held
// open from its first byte read until it is filed, so that what is sent is
// what is filed.
//
//   Linux: entries are judged by lstat; a scan is opened with O_NOFOLLOW |
//     O_NONBLOCK and checked by fstat to be a regular file. Other programs
//     may still write, rename or replace it while it is held: unchanged()
//     compares the open file with what the name now leads to.
//   Windows: entries are judged by their attributes (reparse points,
//     devices and folders are not scans); a scan is opened with
//     FILE_FLAG_OPEN_REPARSE_POINT, sharing reading only, so that while it
//     is held nobody may write, rename or delete it; it is renamed through
//     its own handle. Paths longer than MAX_PATH are used in their \\?\ form.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/text.h"

namespace navo {

enum class EntryKind { file, folder, other };  // other: links, junctions, FIFOs, devices, sockets

struct FolderEntry {
  std::string name;
  EntryKind kind = EntryKind::other;
  bool statOK = false;  // false: its size and time could not be read
  std::int64_t size = 0;
  TimePoint modified;
};

// The folder's entries, sorted by name. Only entries whose name passes
// `wanted` are looked at closer (their kind, size and time); the rest are
// left out.
Result<std::vector<FolderEntry>> listFolder(const std::string& dir,
                                            const std::function<bool(std::string_view)>& wanted);

// The folder's own last-modified time, which a new, renamed or removed
// entry moves (a file growing in place does not). Nothing when the folder
// can't be looked at (missing, or not a folder).
std::optional<TimePoint> folderModified(const std::string& dir);
// Whether the folder's file system is known to move that time at once with
// every entry: local disks yes; network shares (which cache it) and FAT
// (which keeps none for folders) no.
bool folderTimeFaithful(const std::string& dir);

// What a scan looked like at one moment: its size and times, and which file
// it is on its volume (Linux only: on Windows the held handle keeps it the
// same file).
struct FileStamp {
  std::int64_t size = 0;
  TimePoint modified, changed;  // changed: metadata too (ctime; ChangeTime)
  std::uint64_t volume = 0, index = 0;
  bool operator==(const FileStamp&) const = default;
};

// "not a regular file": a link, junction, FIFO, device, socket or folder
// where a scan was expected.
const Error& errNotRegular();
// "another program is writing it": the file is held open for writing.
const Error& errInUse();
// The target name is taken (a rename never replaces).
const Error& errNameTaken();

class ScanFile {
 public:
  // Opens a regular file of the folder for reading; never follows a link
  // and never waits on a FIFO or a device.
  static Result<ScanFile> open(const std::string& path);
  ScanFile(ScanFile&& o) noexcept;
  ScanFile& operator=(ScanFile&& o) noexcept;
  ScanFile(const ScanFile&) = delete;
  ScanFile& operator=(const ScanFile&) = delete;
  ~ScanFile();

  const std::string& path() const { return path_; }
  // As it was when opened.
  const FileStamp& stamp() const { return stamp_; }
  // Reads from the start; at most max + 1 bytes.
  Result<std::string> read(std::size_t max) const;
  // Reads `n` bytes at `offset` (fewer at the end of the file).
  Result<std::string> readAt(std::int64_t offset, std::size_t n) const;
  // True when the path still leads to this file and the file still has the
  // size and times it had when opened.
  Result<bool> unchanged() const;
  // Moves the file to `target` (same volume), which must be free: a taken
  // name fails with errNameTaken and replaces nothing.
  Result<> moveTo(const std::string& target);

 private:
  ScanFile() = default;
  void close();
  std::intptr_t handle_ = -1;
  std::string path_;
  FileStamp stamp_;
};

// How long a name may be in this folder, in the units nameLength counts
// (bytes of UTF-8 on Linux, UTF-16 code units on Windows).
std::size_t maxNameLength(const std::string& folder);
std::size_t nameLength(std::string_view name);

// Writes the file whole or not at all: bytes go to path + ".tmp" (0644 on
// Linux), which is then renamed over path.
Result<> writeFileReplacing(const std::string& path, std::string_view bytes);

// Whether a program holds the file open for writing.
enum class WriteState {
  closed,   // nobody does
  held,     // somebody does: the scan is still being written
  unknown,  // this system can't tell (a read-only file on Windows, a file
            // system without leases on Linux)
};
WriteState writeState(const std::string& path);

}  // namespace navo
