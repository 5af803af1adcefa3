// The program's diary: one logf() call, one line per message, "2006/01/02
// 15:04:05 message". Lines go to standard error until setupLogging() names
// a file; from then on they go to that file only, capped at 1 MiB with one
// ".1" generation beside it. Logging never fails and never blocks on error.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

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

// Sends every later line to the file at `path` (opened on the first line).
void setupLogging(const std::string& path);

// Formats with format() and writes one line, adding the line end.
void logLine(std::string_view message);
template <typename... Args>
void logf(std::string_view fmt, const Args&... args) {
  logLine(format(fmt, args...));
}

}  // namespace navo
