// The program's diary: one logf() call, one line per message, "2006/01/02
// 15:04:05 message". Lines go to standard error until setupLogging() names
// a file; from then on they go to that file only, capped at 1 MiB with one
// ".1" generation beside it. Logging never fails and never blocks on error.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "base/format.h"

namespace navo {

// A size-capped log file. Write() takes one whole line; a write that would
// take the file past maxBytes first moves it to path + ".1" (replacing an
// older one) and starts a new file.
class rotatingFile {
 public:
  static constexpr std::int64_t maxBytes = 1 << 20;

  explicit rotatingFile(std::string path) : path_(std::move(path)) {}

  // Always reports the whole line as written unless the file itself
  // refused the write; lines that cannot be stored are dropped.
  Result<std::size_t> Write(std::string_view line);

 private:
  bool open();

  std::mutex mu_;
  std::string path_;
  AppendFile f_;
  std::int64_t size_ = 0;
};

// Keeps a flood of one message from filling the log: a message that repeats
// the one before within a minute of its last writing is held back and
// counted; the count goes out as "<message> (and 2,999 more like it)" ahead
// of the next different message, or in place of the same message once the
// minute has passed.
class RepeatedLines {
 public:
  using Clock = std::chrono::steady_clock;
  // The messages to write now for `message`, in order (none, one or two).
  std::vector<std::string> admit(std::string_view message, Clock::time_point now);

 private:
  std::string last_;
  Clock::time_point written_{};
  std::int64_t held_ = 0;
};

// "message (and N more like it)", N with thousands separated by commas.
std::string withRepeatCount(std::string_view message, std::int64_t more);

// Sends every later line to the file at `path` (opened on the first line).
void setupLogging(const std::string& path);

// Formats with format() and writes one line, adding the line end.
void logLine(std::string_view message);
template <typename... Args>
void logf(std::string_view fmt, const Args&... args) {
  logLine(format(fmt, args...));
}

}  // namespace navo
