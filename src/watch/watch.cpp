// The folder watch's records, accepted names and waits.
#include "watch/watch.h"

#include <algorithm>
#include <ctime>

#include "base/format.h"
#include "base/localtime.h"

namespace navo {

// An empty note or error leaves its key out, so a reader must take a missing key as none.
ordered_json toJSON(const FileRecord& r) {
  ordered_json o = ordered_json::object();
  o["name"] = r.Name;
  o["at"] = formatRFC3339(r.At);
  o["ok"] = r.OK;
  if (!r.Note.empty()) o["note"] = r.Note;
  if (!r.Error.empty()) o["error"] = r.Error;
  return o;
}

ordered_json toJSON(const WatchStatus& w) {
  ordered_json o = ordered_json::object();
  o["dir"] = w.Dir;
  o["on"] = w.On;
  if (!w.Error.empty()) o["error"] = w.Error;
  if (!w.FilingError.empty()) o["filing_error"] = w.FilingError;
  o["sent_today"] = w.SentToday;
  o["waiting"] = w.Waiting;
  // Starts as an array so that an empty list still goes out as [] rather than null.
  ordered_json files = ordered_json::array();
  for (const auto& f : w.Files) files.push_back(toJSON(f));
  o["files"] = std::move(files);
  return o;
}

bool acceptedName(std::string_view name) {
  static constexpr std::string_view kTypes[] = {".pdf", ".jpg", ".jpeg", ".png", ".tif",
                                                ".tiff", ".bmp", ".gif", ".heic"};
  if (name.empty() || name[0] == '.' || name[0] == '~') return false;
  // Only the last dot counts: "scan.pdf.txt" gives ".txt" and is refused, "a.b.PDF" gives ".pdf"
  // and passes.
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string ext = toLowerASCII(name.substr(dot));
  return std::find(std::begin(kTypes), std::end(kTypes), ext) != std::end(kTypes);
}

// The caller passes back the wait it got last, zero before any failure: 30, 60, 120, 240, then 480
// cut to 300 s, where it stays.
Duration nextBackoff(Duration last) {
  if (last <= Duration::zero()) return kFirstBackoff;
  return std::min<Duration>(last * 2, kMaxBackoff);
}

namespace {

// Empty when the time can't be converted or the text doesn't fit.
std::string localDate(TimePoint t, const char* pattern) {
  std::tm tm{};
  if (!localTimeOf(std::chrono::system_clock::to_time_t(t), tm)) return "";
  // Room for the longest pattern used here: ten characters for a day, plus the terminating null
  // that strftime needs.
  char buf[16];
  const std::size_t n = std::strftime(buf, sizeof buf, pattern, &tm);
  return std::string(buf, n);
}

}  // namespace

std::string localDay(TimePoint t) { return localDate(t, "%Y-%m-%d"); }
std::string localMonth(TimePoint t) { return localDate(t, "%Y-%m"); }

}  // namespace navo
