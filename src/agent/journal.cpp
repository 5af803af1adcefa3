// The job journal's file: its lines, reading what an earlier run left, and
// keeping it small.
#include "agent/journal.h"

#include <algorithm>
#include <charconv>

#include "base/format.h"
#include "base/json.h"

namespace navo {

const char* const kStoppedBeforePrinting =
    "Navo Print stopped before printing this label; print it again from Navo Hub";
const char* const kStoppedWhilePrinting =
    "Navo Print stopped while printing this label; check the printer before printing it again";

namespace {

// A journal larger than this is not one of ours: it is set aside unread.
constexpr std::size_t kMaxJournalRead = 16 << 20;

std::int64_t unixMillis(TimePoint t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

void addNumber(std::string& out, std::int64_t n) {
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, n).ptr);
}

// The lines written once per job are put together by hand, straight onto
// the text that goes out next; the texts in them are quoted as the JSON
// writer quotes them.
void addIdLine(std::string& out, std::string_view name, std::int64_t id) {  // {"name":id}
  out += "{\"";
  out += name;
  out += "\":";
  addNumber(out, id);
  out += "}\n";
}

void addDoneLine(std::string& out, const OutboxEntry& e) {
  out += "{\"done\":";
  addNumber(out, e.id);
  out += ",\"at\":";
  addNumber(out, unixMillis(e.at));
  out += ",\"pairing\":";
  out += quoteJSON(e.pairing);
  if (e.printErr) {
    out += ",\"error\":";
    out += quoteJSON(e.printErr->message());
  }
  out += "}\n";
}

std::string batchLine(const std::vector<std::int64_t>& ids, const std::string& pairing) {
  return dumpJSON(ordered_json{{"batch", ids}, {"pairing", pairing}}) + "\n";
}

}  // namespace

Result<> jobJournal::open(const std::string& path, TimePoint wallNow, Clock::time_point now,
                          std::vector<std::string>& notes) {
  path_ = path;
  auto text = readFile(path, kMaxJournalRead + 1);
  if (!text && !isNotFound(text.error())) notes.push_back(format("reading the job journal: %v", text.error()));
  if (text && text->size() > kMaxJournalRead) {
    notes.push_back("the job journal is larger than 16 MiB; it was not read");
    text = std::string();
  }
  // Each line stands alone; one that does not read (cut by a power cut, or
  // the zeros a lost write leaves) is skipped.
  for (std::string_view line : split(text ? std::string_view(*text) : std::string_view(), '\n')) {
    auto v = parseJSON(line);
    if (!v || !v->is_object()) continue;
    std::int64_t id = 0;
    std::string pairing;
    (void)readMember(*v, "pairing", pairing);
    if (auto it = v->find("batch"); it != v->end() && it->is_array()) {
      for (const auto& j : *it)
        if (j.is_number_integer()) unfinished_[j.get<std::int64_t>()] = {State::received, pairing};
    } else if (v->contains("started") && readMember(*v, "started", id)) {
      if (auto u = unfinished_.find(id); u != unfinished_.end()) u->second.state = State::started;
    } else if (v->contains("done") && readMember(*v, "done", id)) {
      OutboxEntry e;
      e.id = id;
      e.pairing = pairing;
      std::int64_t at = 0;
      (void)readMember(*v, "at", at);
      e.at = TimePoint(std::chrono::milliseconds(at));
      std::string error;
      if (v->contains("error") && readMember(*v, "error", error)) e.printErr = Error(error);
      e.since = now;
      e.earlierRun = true;
      unfinished_.erase(id);
      std::erase_if(outbox_, [&](const OutboxEntry& o) { return o.id == id; });
      outbox_.push_back(std::move(e));
    } else if (v->contains("reported") && readMember(*v, "reported", id)) {
      std::erase_if(outbox_, [&](const OutboxEntry& o) { return o.id == id; });
    }
  }
  // What the earlier run left unfinished gets its result now.
  for (const auto& [id, u] : unfinished_) {
    const char* why = u.state == State::started ? kStoppedWhilePrinting : kStoppedBeforePrinting;
    notes.push_back(format("job %d failed: %s", id, why));
    outbox_.push_back({id, Error(why), wallNow, u.pairing, now, false});
  }
  unfinished_.clear();
  while (outbox_.size() > outboxKept) {
    notes.push_back(format("result of job %d dropped: more than %d results wait to be reported",
                           outbox_.front().id, outboxKept));
    outbox_.pop_front();
  }
  auto rewritten = rewrite();
  reopen();
  for (auto& n : takeNotes()) notes.push_back(std::move(n));
  return rewritten;
}

Result<> jobJournal::rewrite() {
  std::string text;
  for (const auto& [id, u] : unfinished_) {
    text += batchLine({id}, u.pairing);
    if (u.state == State::started) addIdLine(text, "started", id);
  }
  for (const auto& e : outbox_) addDoneLine(text, e);
  pending_.clear();
  file_ = AppendFile();
  auto written = writeFileAtomic(path_, text);
  written_ = written ? static_cast<std::int64_t>(text.size()) : 0;
  return written;
}

void jobJournal::reopen() {
  auto f = AppendFile::open(path_);
  if (!f) {
    notes_.push_back(format("job journal: %v", f.error()));
    return;
  }
  file_ = std::move(*f);
  written_ = file_.size();
}

void jobJournal::flush(bool sync) {
  if (!file_.isOpen()) {
    pending_.clear();
    return;
  }
  Result<> w;
  if (auto n = file_.write(pending_); !n) w = fail(n.error());
  else if (sync) w = file_.sync();
  if (!w) notes_.push_back(format("writing the job journal: %v", w.error()));
  written_ += static_cast<std::int64_t>(pending_.size());
  pending_.clear();
}

void jobJournal::received(const std::vector<std::int64_t>& ids, const std::string& pairing) {
  for (std::int64_t id : ids) unfinished_.try_emplace(id, Unfinished{State::received, pairing});
  // The one line worth a sync: without it a power cut could forget a batch
  // whose jobs then print again when Navo Hub hands them out once more.
  pending_ += batchLine(ids, pairing);
  flush(true);
}

bool jobJournal::holds(std::int64_t id) const {
  if (unfinished_.count(id)) return true;
  if (recentSet_.count(id)) return true;
  return std::any_of(outbox_.begin(), outbox_.end(), [&](const OutboxEntry& e) { return e.id == id; });
}

void jobJournal::started(std::int64_t id) {
  if (auto u = unfinished_.find(id); u != unfinished_.end()) u->second.state = State::started;
  addIdLine(pending_, "started", id);
  flush();
}

void jobJournal::done(OutboxEntry result) {
  unfinished_.erase(result.id);
  // Written before the result is sent: a result that reached Navo Hub is
  // never followed by a different one after a crash.
  addDoneLine(pending_, result);
  flush();
  keep(std::move(result));
}

void jobJournal::keep(OutboxEntry e) {
  std::erase_if(outbox_, [&](const OutboxEntry& o) { return o.id == e.id; });
  outbox_.push_back(std::move(e));
  while (outbox_.size() > outboxKept) {
    notes_.push_back(format("result of job %d dropped: more than %d results wait to be reported",
                            outbox_.front().id, outboxKept));
    addIdLine(pending_, "reported", outbox_.front().id);
    outbox_.pop_front();
  }
}

void jobJournal::reported(std::int64_t id) {
  std::erase_if(outbox_, [&](const OutboxEntry& o) { return o.id == id; });
  if (recentSet_.insert(id).second) recent_.push_back(id);
  if (recent_.size() > recentKept) {
    recentSet_.erase(recent_.front());
    recent_.pop_front();
  }
  // Written with the next line: lost, it only sends the result once more,
  // and a second copy of a report is harmless.
  addIdLine(pending_, "reported", id);
}

void jobJournal::idle() {
  if (path_.empty()) return;
  if (!unfinished_.empty()) return;
  if (outbox_.empty()) {
    if (written_ == 0 && pending_.empty()) return;
    // Nothing in it is needed any more. Emptied without a sync: if a power
    // cut brings the old lines back, every job in them is already finished.
    pending_.clear();
    if (!file_.isOpen()) return;
    if (auto r = file_.truncate(); !r) notes_.push_back(format("emptying the job journal: %v", r.error()));
    else written_ = 0;
    return;
  }
  if (written_ < compactAt) {
    if (!pending_.empty()) flush();
    return;
  }
  if (auto r = rewrite(); !r) notes_.push_back(format("rewriting the job journal: %v", r.error()));
  reopen();
}

std::vector<std::string> jobJournal::takeNotes() {
  std::vector<std::string> out;
  out.swap(notes_);
  return out;
}

}  // namespace navo
