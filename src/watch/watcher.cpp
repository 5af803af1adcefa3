// The folder watcher: a scan of the invoices folder every 3 seconds while
// the PC is paired, which hands each finished scan to the upload, and the
// summary of it that the status page shows.
#include <set>

#include "agent/agent.h"
#include "base/files.h"
#include "settings/logging.h"
#include "watch/filing.h"
#include "watch/scanfile.h"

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
  w.FilingError = watchFilingErr_;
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

namespace {

// The filing problems of a scan's state, one line each, for the page.
std::string filingErrors(const scanState& state) {
  std::string out;
  auto add = [&](const std::string& line) {
    if (line.empty()) return;
    if (!out.empty()) out += "\n";
    out += line;
  };
  for (const auto& [name, u] : state.unfiled) add(u.error);
  for (const auto& [name, n] : state.notes) add(n.error);
  return out;
}

// The sent-today count starts again on a new local day.
void turnDay(scanState& state, TimePoint now) {
  if (const std::string day = localDay(now); day != state.day) {
    state.day = day;
    state.sentToday = 0;
  }
}

// After a failed send: the longer wait, and the text the page shows.
std::string backOff(seenFile& f, const Error& err, const std::string& name, TimePoint now) {
  f.backoff = nextBackoff(f.backoff);
  f.retryAt = now + f.backoff;
  const std::string wait = formatDuration(std::chrono::round<std::chrono::seconds>(f.backoff));
  return format("%s: %s (trying again in %s)", name,
                err.httpStatus() == 404 ? std::string(kOldHubReason) : err.message(), wait);
}

}  // namespace

bool Agent::watchOnce(const Context& ctx, const client& c, scanState& state) {
  const std::string dir = watchDir();
  // A folder whose own time has not moved since a listing that left nothing
  // pending holds nothing new: no listing, no folders made. Only the day
  // may have turned.
  const std::optional<TimePoint> folderTime = folderModified(dir);
  const bool pending = !state.seen.empty() || !state.unfiled.empty() || !state.notes.empty();
  if (!pending && folderTime && state.quietTime == folderTime && state.quietDir == dir) {
    turnDay(state, deps_.now());
    std::lock_guard lock(mu_);
    watchSentToday_ = state.sentToday;
    return false;
  }
  state.quietTime.reset();
  for (const std::string& folder : {dir, joinPath(dir, "Sent"), joinPath(dir, "Failed")}) {
    if (auto made = makeDirs(folder); !made) {
      setWatchErr(format("Can't use the folder %s: %v", folder, made.error()));
      return false;
    }
  }
  auto entries = listFolder(dir, acceptedName);
  if (!entries) {
    setWatchErr(format("Can't read the folder %s: %v", dir, entries.error()));
    return false;
  }
  const TimePoint now = deps_.now();
  turnDay(state, now);
  writeNotes(state);

  std::int64_t waiting = 0;
  std::set<std::string> present;
  bool allSeen = true;  // every scan-like entry could be looked at
  for (const FolderEntry& e : *entries) {
    allSeen = allSeen && e.statOK;
    // Links, junctions, FIFOs, devices and folders are never scans, whatever
    // their names: what they lead to may lie outside the folder.
    if (e.kind != EntryKind::file || !e.statOK) continue;
    present.insert(e.name);
    if (state.unfiled.count(e.name) && refile(dir, e.name, state)) continue;
    auto it = state.seen.find(e.name);
    if (it == state.seen.end() || it->second.size != e.size || it->second.mod != e.modified) {
      state.seen[e.name] = seenFile{e.size, e.modified, {}, Duration{0}, now};
      ++waiting;
      continue;
    }
    seenFile& f = it->second;
    const Duration age = now - std::min(f.mod, f.seenAt);
    const std::string path = joinPath(dir, e.name);
    if (e.size == 0 || age < kSettleTime || now < f.retryAt) {
      ++waiting;
      continue;
    }
    // A writer that still holds the file is waited for however long it
    // takes; where the probe can't tell, a file unchanged for a minute goes.
    const WriteState writing = writeState(path);
    if (writing == WriteState::held || (writing == WriteState::unknown && age < kOpenFileWait)) {
      ++waiting;
      continue;
    }

    auto sent = sendFile(ctx, c, dir, e.name, path, &state);
    if (sent) ++state.sentToday;
    if (sent || sent.error().is(errMovedToFailed())) {
      state.seen.erase(it);
      continue;
    }
    const Error& err = sent.error();
    if (err.is(errNoLongerPaired())) {
      handleErr(err, c);
      return true;
    }
    if (ctx.done()) return false;
    if (err.is(errChanged()) || err.is(errNotRegular())) {
      // Judged afresh from the next scan on, as a new file.
      state.seen.erase(it);
      if (err.is(errChanged())) ++waiting;
      continue;
    }
    ++waiting;
    setWatchErr(backOff(f, err, e.name, deps_.now()));
    logf("sending %s: %v (retry in %s)", e.name, err, f.backoff);
  }
  std::erase_if(state.seen, [&](const auto& kv) { return !present.count(kv.first); });
  std::erase_if(state.unfiled, [&](const auto& kv) { return !present.count(kv.first); });
  // The folder's time as it was before this listing stands for what it
  // found, once the file system's clock has surely moved on from it.
  if (folderTime && allSeen && std::chrono::system_clock::now() - *folderTime >= kFolderTimeMargin &&
      folderTimeFaithful(dir)) {
    state.quietDir = dir;
    state.quietTime = folderTime;
  }

  std::lock_guard lock(mu_);
  watchSentToday_ = state.sentToday;
  watchWaiting_ = waiting;
  watchFilingErr_ = filingErrors(state);
  return false;
}

}  // namespace navo
