// The support text: one section per part of the agent, plain lines that read
// the same in an e-mail as on the clipboard.
#include "ui/diagnostics.h"

#include "base/process.h"
#include "base/text.h"

namespace navo {
namespace {

std::string orNone(const std::string& s) { return s.empty() ? "(none)" : s; }

void hide(std::string& text, const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;
    for (std::size_t at = 0; (at = text.find(secret, at)) != std::string::npos;) {
      text.replace(at, secret.size(), "[hidden]");
      at += 8;
    }
  }
}

void section(std::string& out, std::string_view title) {
  out += "\n== ";
  out += title;
  out += " ==\n";
}

std::string jobLine(const JobRecord& j) {
  std::string line = formatRFC3339(j.At) + "  job " + std::to_string(j.ID) + "  " + orNone(j.Printer) + "  ";
  line += j.OK ? "printed" : "failed: " + j.Error + (j.ErrorKind.empty() ? "" : " [" + j.ErrorKind + "]");
  if (!j.Summary.empty()) line += "  \"" + j.Summary + "\"";
  return line;
}

}  // namespace

std::string lastLines(std::string_view text, std::size_t lines) {
  if (lines == 0) return "";
  std::size_t end = text.size();
  if (end > 0 && text[end - 1] == '\n') --end;
  std::size_t from = end;
  for (std::size_t seen = 0; from > 0; --from) {
    if (text[from - 1] == '\n' && ++seen == lines) break;
  }
  return std::string(text.substr(from));
}

std::string diagnosticsText(const DiagnosticsInput& in) {
  const navo::Status& s = in.status;
  std::string out = "Navo Print " + s.Version + " on " + osName() + ", PC " + orNone(s.Machine) + "\n";

  section(out, "Navo Hub");
  if (s.Paired) {
    out += "paired with " + s.BaseURL + " (shop " + orNone(s.ShopName) + ")\n";
    out += s.Connected ? "connected" : "not connected";
    out += ", last contact " + (s.LastContact ? formatRFC3339(*s.LastContact) : std::string("never")) + "\n";
    if (!s.LastError.empty())
      out += "last error: " + s.LastError + (s.LastErrorKind.empty() ? "" : " [" + s.LastErrorKind + "]") + "\n";
  } else {
    out += "not paired" + (s.BaseURL.empty() ? std::string() : " (address " + s.BaseURL + ")") + "\n";
    if (!s.UnpairedNote.empty()) out += "note: " + s.UnpairedNote + "\n";
  }

  section(out, "Printers");
  out += "label printer: " + orNone(s.PrinterLabel) + "\n";
  out += "sticker printer: " + orNone(in.sticker.Label) + "\n";
  if (s.Printers.empty()) out += "no printers found on this PC\n";
  for (const LocalPrinter& p : s.Printers) out += dumpJSON(toJSON(p)) + "\n";

  section(out, "Recent labels");
  if (in.jobs.empty()) out += "none\n";
  for (const JobRecord& j : in.jobs) out += jobLine(j) + "\n";

  section(out, "Scanned invoices");
  const WatchStatus& w = s.Watch;
  out += std::string(w.On ? "watching " : "off, would watch ") + orNone(w.Dir) + "\n";
  out += std::to_string(w.SentToday) + " sent today, " + std::to_string(w.Waiting) + " waiting\n";
  if (!w.Error.empty()) out += "problem: " + w.Error + "\n";
  for (const FileRecord& f : w.Files) out += dumpJSON(toJSON(f)) + "\n";

  section(out, "Updates");
  if (s.DevBuild) out += "updates off (development build)\n";
  out += s.LatestVersion.empty() ? "no newer version known\n"
                                 : "latest version " + s.LatestVersion + " " + s.DownloadURL + "\n";

  section(out, "Log (last lines)");
  out += in.logTail.empty() ? "(empty)\n" : in.logTail;
  if (out.back() != '\n') out += '\n';

  hide(out, in.secrets);
  return out;
}

}  // namespace navo
