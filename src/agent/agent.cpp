// The agent's shared state: pairing, unpairing, contact bookkeeping, the
// printer list and the status snapshot.
#include "agent/agent.h"

#include <algorithm>

#include "base/files.h"
#include "base/process.h"
#include "base/version.h"
#include "printing/print.h"
#include "settings/logging.h"

namespace navo {

const char* const kRefusedTokenNote =
    "Navo Hub no longer recognises this PC — it was unpaired in Settings → Printers. Pair it again below.";
const char* const kUserUnpairedNote =
    "Unpaired on this PC. To remove it from Navo Hub too, click Unpair in Settings → Printers.";

ordered_json toJSON(const Status& s) {
  ordered_json o = ordered_json::object();
  o["version"] = s.Version;
  if (!s.OS.empty()) o["os"] = s.OS;
  if (s.DevBuild) o["dev_build"] = true;
  o["machine"] = s.Machine;
  o["paired"] = s.Paired;
  if (!s.BaseURL.empty()) o["base_url"] = s.BaseURL;
  if (!s.ShopName.empty()) o["shop_name"] = s.ShopName;
  o["connected"] = s.Connected;
  if (s.LastContact) o["last_contact"] = formatRFC3339(*s.LastContact);
  if (!s.LastError.empty()) o["last_error"] = s.LastError;
  if (!s.LastErrorKind.empty()) o["last_error_kind"] = s.LastErrorKind;
  o["printer"] = toJSON(s.Printer);
  if (!s.PrinterLabel.empty()) o["printer_label"] = s.PrinterLabel;
  o["printers"] = toJSON(s.Printers);
  ordered_json jobs = ordered_json::array();
  for (const auto& j : s.Jobs) jobs.push_back(toJSON(j));
  o["jobs"] = std::move(jobs);
  if (!s.LatestVersion.empty()) o["latest_version"] = s.LatestVersion;
  if (!s.DownloadURL.empty()) o["download_url"] = s.DownloadURL;
  if (!s.UnpairedNote.empty()) o["unpaired_note"] = s.UnpairedNote;
  o["watch"] = toJSON(s.Watch);
  if (s.LabelPrinterState) o["label_printer_state"] = toJSON(*s.LabelPrinterState);
  if (s.StickerPrinterState) o["sticker_printer_state"] = toJSON(*s.StickerPrinterState);
  return o;
}

Agent::Agent(configStore& cfg, AgentDeps deps) : cfg_(cfg), deps_(std::move(deps)) {
  if (!deps_.http) deps_.http = newHttpClient();
  if (!deps_.listPrinters) deps_.listPrinters = [] { return listPrinters(); };
  if (!deps_.print)
    deps_.print = [this](const Context& ctx, const std::optional<PrinterRef>& p, std::string_view d) {
      return printJobLocked(ctx, p, d, PrintOptions{.askPrinter = cfg_.Get().PrinterStatus});
    };
  // Every print, whoever asked for it, leaves what it learnt of the printer.
  deps_.print = [this, print = std::move(deps_.print)](const Context& ctx, const std::optional<PrinterRef>& p,
                                                        std::string_view d) {
    const TimePoint asked = deps_.now();
    auto printed = print(ctx, p, d);
    notePrint(p, printed, asked);
    return printed;
  };
  if (!deps_.printerState) deps_.printerState = [](const Context& ctx, const PrinterRef& p) {
    return queryPrinterState(ctx, p);
  };
  if (!deps_.now) deps_.now = [] { return std::chrono::system_clock::now(); };
  if (!deps_.sleep) deps_.sleep = [](const Context& ctx, Duration d) { return ctx.wait(d); };
  if (!deps_.monotonic) deps_.monotonic = [] { return Clock::now(); };
  machine_ = deps_.machine.empty() ? hostName() : deps_.machine;
  startedAt_ = deps_.monotonic();
  std::string journal = deps_.journalPath;
  if (journal.empty() && !cfg_.path().empty()) journal = joinPath(parentPath(cfg_.path()), "jobs.journal");
  if (!journal.empty() && deps_.keepJournal) {
    std::vector<std::string> notes;
    if (auto opened = journal_.open(journal, deps_.now(), startedAt_, notes); !opened)
      logf("job journal: %v (results are kept in memory only)", opened.error());
    for (const auto& n : notes) logf("%s", n);
  }
}

void Agent::logJournalNotes() {
  for (const auto& n : journal_.takeNotes()) logf("%s", n);
}

std::unique_ptr<Agent> newAgent(configStore& cfg) { return std::make_unique<Agent>(cfg, AgentDeps{}); }

navo::Status Agent::Status() {
  std::lock_guard pairing(pairingMu_);
  const Config cfg = cfg_.Get();
  navo::Status s;
  s.OS = osName();
  s.Version = versionText_;
  s.DevBuild = devBuild_;
  s.Machine = machine_;
  s.Paired = cfg.Paired();
  s.BaseURL = cfg.BaseURL;
  s.ShopName = cfg.ShopName;
  std::lock_guard lock(mu_);
  s.Connected = s.Paired && connected_;
  s.LastContact = lastContact_;
  s.LastError = lastError_;
  s.LastErrorKind = lastErrorKind_;
  s.Printer = printer_;
  s.PrinterLabel = Describe(printer_);
  if (printers_) s.Printers = *printers_;
  s.Jobs.assign(jobs_.begin(), jobs_.begin() + static_cast<std::ptrdiff_t>(std::min(jobs_.size(), jobsKept)));
  s.LatestVersion = latestVersion_;
  s.DownloadURL = downloadURL_;
  s.UnpairedNote = unpairedNote_;
  s.Watch = watchStatus();
  s.LabelPrinterState = seenState(printer_);
  s.StickerPrinterState = seenState(cfg.StickerPrinter);
  return s;
}

std::vector<JobRecord> Agent::JobHistory() {
  std::lock_guard lock(mu_);
  return {jobs_.begin(), jobs_.end()};
}

Result<> Agent::Pair(const Context& ctx, std::string_view address, std::string_view code) {
  const std::string base = TRY(normaliseBase(address));
  const std::string normalised = normaliseCode(code);
  if (normalised.size() < 6) return fail("enter the pairing code shown in Navo Hub → Settings → Printers");
  const client pairing(base, "", deps_.http, deps_.requestLimit);
  const pairResp reply = TRY(pairing.pair(ctx, normalised, machine_));
  std::unique_lock transition(pairingMu_);
  TRY(cfg_.Update([&](Config& c) {
    c.BaseURL = base;
    c.Token = reply.Token;
    c.AgentID = reply.AgentID;
    c.ShopName = reply.ShopName;
  }));
  {
    std::lock_guard lock(mu_);
    unpairedNote_.clear();
    lastError_.clear();
    lastErrorKind_.clear();
    jobs_.clear();
    printer_.reset();
    if (cancel_) cancel_();
  }
  transition.unlock();
  logf("paired with %s (%s) as agent %d", base, reply.ShopName, reply.AgentID);
  poke();
  return {};
}

void Agent::Unpair(const std::string& note) {
  std::unique_lock transition(pairingMu_);
  unpairLocked(note, transition);
}

void Agent::unpairLocked(const std::string& note, std::unique_lock<std::mutex>& transition) {
  auto saved = cfg_.Update([](Config& c) {
    c.Token.clear();
    c.AgentID = 0;
    c.ShopName.clear();
  });
  if (!saved) logf("clearing pairing: %v", saved.error());
  {
    std::lock_guard lock(mu_);
    connected_ = false;
    printer_.reset();
    unpairedNote_ = note;
    if (cancel_) cancel_();
  }
  transition.unlock();
  logf("unpaired: %s", note);
  poke();
}

bool Agent::handleErr(const Error& e, const client& c) {
  std::unique_lock transition(pairingMu_);
  // A session whose token is no longer the saved one has ended (a new
  // pairing, an unpairing): what happens to its requests says nothing about
  // the current link, and its refused token is not this PC's any more.
  if (cfg_.Get().Token != c.token()) return true;
  if (e.is(errNoLongerPaired())) {
    unpairLocked(kRefusedTokenNote, transition);
    return true;
  }
  std::lock_guard lock(mu_);
  connected_ = false;
  lastError_ = e.message();
  lastErrorKind_ = errorKindName(e);
  return false;
}

void Agent::markContact() {
  std::lock_guard lock(mu_);
  connected_ = true;
  lastError_.clear();
  lastErrorKind_.clear();
  lastContact_ = std::chrono::system_clock::now();
}

bool Agent::refreshPrinters() {
  auto listed = deps_.listPrinters();
  if (!listed) {
    // The check comes round every half minute: a failure that stays the
    // same is told once, and again only once it changes or clears.
    const std::string why = listed.error().message();
    {
      std::lock_guard lock(mu_);
      if (why == listError_) return false;
      listError_ = why;
    }
    logf("listing printers: %v", listed.error());
    return false;
  }
  std::lock_guard lock(mu_);
  listError_.clear();
  if (printers_ && *printers_ == *listed) return false;
  printers_ = std::move(*listed);
  return true;
}

}  // namespace navo
