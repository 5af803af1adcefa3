// The folder watcher: a scan of the invoices folder every 3 seconds while
// the PC is paired, which hands each finished scan to the upload, and the
// summary of it that the status page shows.
#include <set>

#include "agent/agent.h"
#include "base/files.h"
#include "settings/logging.h"
#include "watch/filing.h"

namespace navo {

namespace {

const char* const kOldHubReason =
    "This Navo Hub doesn't take scanned invoices yet — it will once it's updated. The files wait here.";

}  // namespace

std::string Agent::watchDir(const Config& cfg) const {
  if (!watchOverride_.empty()) return watchOverride_;
  if (!cfg.WatchDir.empty()) return cfg.WatchDir;
  return defaultWatchDir();
}

std::string Agent::watchDir() { return watchDir(cfg_.Get()); }

Result<> Agent::SetWatch(bool on) {
  TRY(cfg_.Update([&](Config& c) { c.WatchOff = !on; }));
  {
    std::lock_guard lock(mu_);
    watchErr_.clear();
  }
  logf("folder watch turned %s", on ? "on" : "off");
  return {};
}

WatchStatus Agent::watchStatus() {
  // mu_ is held: the settings store's lock comes after it.
  const Config cfg = cfg_.Get();
  WatchStatus w;
  w.Dir = watchDir(cfg);
  w.On = !cfg.WatchOff;
  w.Error = watchErr_;
  w.SentToday = watchSentToday_;
  w.Waiting = watchWaiting_;
  w.Files = watchFiles_;
  return w;
}

void Agent::recordFile(const std::string& name, TimePoint at, bool ok, const std::string& note,
                       const std::string& error) {
  std::lock_guard lock(mu_);
  std::vector<FileRecord> next;
  next.reserve(kFilesKept);
  next.push_back(FileRecord{name, at, ok, note, error});
  for (const auto& r : watchFiles_) {
    if (next.size() == kFilesKept) break;
    next.push_back(r);
  }
  watchFiles_ = std::move(next);
}

void Agent::setWatchErr(const std::string& text) {
  std::lock_guard lock(mu_);
  watchErr_ = text;
}

void Agent::watchLoop(const Context& ctx, const client& c) {
  scanState state;
  auto nextTick = Clock::now() + kScanPeriod;
  // Scans never overlap; a tick missed during a long scan is not made up.
  auto tick = [&] {
    if (deps_.watchTick) return deps_.watchTick(ctx);
    if (ctx.wait(nextTick - Clock::now())) return true;
    while (nextTick <= Clock::now()) nextTick += kScanPeriod;
    return false;
  };
  for (;;) {
    if (!cfg_.Get().WatchOff && watchOnce(ctx, c, state)) return;
    if (tick()) return;
  }
}

bool Agent::watchOnce(const Context& ctx, const client& c, scanState& state) {
  const std::string dir = watchDir();
  for (const std::string& folder : {dir, joinPath(dir, "Sent"), joinPath(dir, "Failed")}) {
    if (auto made = makeDirs(folder); !made) {
      setWatchErr(format("Can't use the folder %s: %v", folder, made.error()));
      return false;
    }
  }
  auto entries = listDir(dir);
  if (!entries) {
    setWatchErr(format("Can't read the folder %s: %v", dir, entries.error()));
    return false;
  }
  const TimePoint now = deps_.now();
  if (const std::string day = localDay(now); day != state.day) {
    state.day = day;
    state.sentToday = 0;
  }

  // The next try after a failure, or after a file that could not be filed
  // and so is still here (sent again it would only be a duplicate).
  auto backOff = [&](seenFile& f) {
    f.backoff = nextBackoff(f.backoff);
    f.retryAt = deps_.now() + f.backoff;
  };

  std::int64_t waiting = 0;
  std::set<std::string> present;
  for (const DirEntry& e : *entries) {
    if (e.isDir || !acceptedName(e.name) || !e.statOK) continue;
    present.insert(e.name);
    auto it = state.seen.find(e.name);
    if (it == state.seen.end() || it->second.size != e.size || it->second.mod != e.modified) {
      state.seen[e.name] = seenFile{e.size, e.modified};
      ++waiting;
      continue;
    }
    seenFile& f = it->second;
    const Duration age = now - e.modified;
    const std::string path = joinPath(dir, e.name);
    if (e.size == 0 || age < kSettleTime || now < f.retryAt ||
        (age < kOpenFileWait && !closedForWriting(path))) {
      ++waiting;
      continue;
    }

    auto sent = sendFile(ctx, c, dir, e.name, path);
    if (sent || sent.error().is(errMovedToFailed())) {
      if (sent) ++state.sentToday;
      if (pathExists(path).value_or(true)) backOff(f);
      else state.seen.erase(it);
      continue;
    }
    const Error& err = sent.error();
    if (err.is(errNoLongerPaired())) {
      handleErr(err, c);
      return true;
    }
    if (ctx.done()) return false;
    backOff(f);
    ++waiting;
    const std::string wait = formatDuration(std::chrono::round<std::chrono::seconds>(f.backoff));
    setWatchErr(format("%s: %s (trying again in %s)", e.name,
                       err.httpStatus() == 404 ? std::string(kOldHubReason) : err.message(), wait));
    logf("sending %s: %v (retry in %s)", e.name, err, f.backoff);
  }
  std::erase_if(state.seen, [&](const auto& kv) { return !present.count(kv.first); });

  std::lock_guard lock(mu_);
  watchSentToday_ = state.sentToday;
  watchWaiting_ = waiting;
  return false;
}

}  // namespace navo
