// The log writer: line stamping, the process-wide output and rotation.
#include "settings/logging.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "base/text.h"

namespace navo {
namespace {

// Set once by setupLogging and then only read; the writer is never freed so
// that late lines from other tasks stay safe during process exit.
std::atomic<rotatingFile*> output{nullptr};

}  // namespace

bool rotatingFile::open() {
  auto f = AppendFile::open(path_);
  if (!f) return false;
  f_ = std::move(*f);
  size_ = f_.size();
  return true;
}

Result<std::size_t> rotatingFile::Write(std::string_view line) {
  std::lock_guard lock(mu_);
  if (!f_.isOpen() && !open()) return line.size();
  if (size_ + static_cast<std::int64_t>(line.size()) > maxBytes) {
    f_.close();
    const std::string old = path_ + ".1";
    (void)removeFile(old);
    (void)renameFile(path_, old);
    if (!open()) return line.size();
  }
  auto n = f_.write(line);
  if (n) size_ += static_cast<std::int64_t>(*n);
  return n;
}

void setupLogging(const std::string& path) {
  auto* next = new rotatingFile(path);
  // A second call (tests) replaces the output; the old writer is never
  // freed, as another task may be inside it. It stays listed here so that
  // leak checkers see it as kept, not lost.
  static std::mutex retiredMu;
  static auto* retired = new std::vector<rotatingFile*>;
  if (rotatingFile* old = output.exchange(next)) {
    std::lock_guard lock(retiredMu);
    retired->push_back(old);
  }
}

void logLine(std::string_view message) {
  std::string line = formatLogStamp(std::chrono::system_clock::now());
  line += ' ';
  // Messages carry outside text (a label, a server's error): a line end or
  // another control character in it must not start a line of its own.
  if (!message.empty() && message.back() == '\n') message.remove_suffix(1);
  line += escapeControls(message);
  line += '\n';
  if (rotatingFile* out = output.load()) {
    (void)out->Write(line);
  } else {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
}

}  // namespace navo
