// The log writer: line stamping, the process-wide output and rotation.
#include "settings/logging.h"

#include <atomic>
#include <ctime>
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

// One filter for the whole process, never freed (as the writer); its lock
// also keeps a held count and the line after it in order, and guards the
// stamp of the last line, whose text changes only once a second.
struct Repeats {
  std::mutex mu;
  RepeatedLines lines;
  std::time_t stampSecond = -1;
  std::string stamp;
};
Repeats& repeats() {
  static auto* r = new Repeats;
  return *r;
}

// Under repeats().mu.
void writeLine(std::string_view message) {
  Repeats& r = repeats();
  const auto now = std::chrono::system_clock::now();
  if (const std::time_t second = std::chrono::system_clock::to_time_t(now); second != r.stampSecond) {
    r.stamp = formatLogStamp(now);
    r.stampSecond = second;
  }
  std::string line;
  line.reserve(r.stamp.size() + message.size() + 2);
  line += r.stamp;
  line += ' ';
  line += escapeControls(message);
  line += '\n';
  if (rotatingFile* out = output.load()) {
    (void)out->Write(line);
  } else {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
}

}  // namespace

std::string withRepeatCount(std::string_view message, std::int64_t more) {
  std::string n = std::to_string(more);
  for (auto at = static_cast<std::ptrdiff_t>(n.size()) - 3; at > 0; at -= 3) n.insert(static_cast<std::size_t>(at), ",");
  return std::string(message) + " (and " + n + " more like it)";
}

// Every line written stands for one message and the count it carries for
// as many more.
std::vector<std::string> RepeatedLines::admit(std::string_view message, Clock::time_point now) {
  std::vector<std::string> out;
  if (message == last_) {
    if (now - written_ < std::chrono::minutes(1)) {
      ++held_;
      return out;
    }
    out.push_back(held_ > 0 ? withRepeatCount(message, held_) : std::string(message));
    held_ = 0;
    written_ = now;
    return out;
  }
  if (held_ > 0) out.push_back(held_ == 1 ? last_ : withRepeatCount(last_, held_ - 1));
  held_ = 0;
  out.emplace_back(message);
  last_.assign(message);
  written_ = now;
  return out;
}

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
  {
    std::lock_guard lock(repeats().mu);
    repeats().lines = RepeatedLines();
  }
  static std::mutex retiredMu;
  static auto* retired = new std::vector<rotatingFile*>;
  if (rotatingFile* old = output.exchange(next)) {
    std::lock_guard lock(retiredMu);
    retired->push_back(old);
  }
}

void logLine(std::string_view message) {
  // Messages carry outside text (a label, a server's error): a line end or
  // another control character in it must not start a line of its own.
  if (!message.empty() && message.back() == '\n') message.remove_suffix(1);
  Repeats& r = repeats();
  std::lock_guard lock(r.mu);
  for (const std::string& m : r.lines.admit(message, RepeatedLines::Clock::now())) writeLine(m);
}

}  // namespace navo
