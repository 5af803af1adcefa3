// Windows printers through the print spooler: one raw document per label
// ("RAW", or "XPS_PASS" for XPS drivers, which would otherwise render it),
// and the printer list with the default printer marked.
#include "base/text.h"
#include "printing/print.h"
#include "printing/spooler_windows.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace navo {
namespace {

constexpr DWORD printerDriverXps = 0x00000002;  // PRINTER_DRIVER_XPS
constexpr DWORD driverInfoFirstSize = 10240;

std::string lastError() { return systemMessage(GetLastError()); }

// EndDocPrinter when it goes out of scope, once a document was started.
// Declared after the printer handle, so it always runs before ClosePrinter.
class OpenDocument {
 public:
  explicit OpenDocument(HANDLE printer) : printer_(printer) {}
  OpenDocument(const OpenDocument&) = delete;
  OpenDocument& operator=(const OpenDocument&) = delete;
  ~OpenDocument() { end(); }
  void started() { started_ = true; }
  // Ends the document now; the job then belongs to the spooler.
  void end() {
    if (started_) spooler().endDocPrinter(printer_);
    started_ = false;
  }

 private:
  HANDLE printer_;
  bool started_ = false;
};

Result<const wchar_t*> chooseDatatype(HANDLE printer) {
  SpoolBuffer buf(driverInfoFirstSize);
  for (int attempt = 0;; ++attempt) {
    DWORD needed = 0;
    if (spooler().getPrinterDriver(printer, nullptr, 8, buf.data(), buf.size(), &needed)) break;
    const DWORD err = GetLastError();
    // The size can change between calls (a driver update); a few rounds settle it.
    if (err != ERROR_INSUFFICIENT_BUFFER || needed <= buf.size() || attempt == 4)
      return fail(systemMessage(err));
    buf.resize(needed);
  }
  const auto* info = reinterpret_cast<const DRIVER_INFO_8W*>(buf.data());
  return (info->dwPrinterDriverAttributes & printerDriverXps) ? L"XPS_PASS" : L"RAW";
}

}  // namespace

SpoolerCalls realSpooler() {
  return SpoolerCalls{&::OpenPrinterW,     &::GetPrinterDriverW, &::StartDocPrinterW,
                      &::StartPagePrinter, &::WritePrinter,      &::EndPagePrinter,
                      &::EndDocPrinter,    &::ClosePrinter,      &::EnumPrintersW,
                      &::GetDefaultPrinterW, &::GetPrinterW,     &::GetJobW,
                      &::SetJobW};
}

SpoolerCalls& spooler() {
  static SpoolerCalls calls = realSpooler();
  return calls;
}

Result<PrinterState> printSystem(const Context& ctx, const std::string& name, std::string_view data,
                                 const PrintOptions& options) {
  // The name may come from Navo Hub: the errors quote a part of it.
  const std::string shown = clipText(name);
  std::wstring wname = widen(name);
  PrinterHandle printer;
  if (!spooler().openPrinter(wname.data(), printer.out(), nullptr))
    return failf("printer %q not found on this PC: %s", shown, lastError());

  // A printer that is offline or in error would keep the job and print it
  // whenever it comes back, long after the label was given up for lost.
  PrinterState state;
  if (options.askPrinter) {
    state = spoolerPrinterState(printer.get());
    if (state.problem()) return fail(printerProblem(format("printer %q", shown), state));
  }

  auto datatype = chooseDatatype(printer.get());
  if (!datatype) return failf("printer %q refused the job: %v", shown, datatype.error());

  OpenDocument doc(printer.get());
  std::wstring docName = L"Navo Hub label";
  std::wstring type = *datatype;
  DOC_INFO_1W info{};
  info.pDocName = docName.data();
  info.pOutputFile = nullptr;
  info.pDatatype = type.data();
  const auto started = std::chrono::steady_clock::now();
  const DWORD job = spooler().startDocPrinter(printer.get(), 1, reinterpret_cast<BYTE*>(&info));
  if (job == 0) return failf("printer %q refused the job: %s", shown, lastError());
  doc.started();

  if (!spooler().startPagePrinter(printer.get())) return failf("printer %q: %s", shown, lastError());

  if (data.size() > MAXDWORD)
    return failf("writing to printer %q failed: the label is too large", shown);
  DWORD written = 0;
  // One call for the whole label; its success counts as all of it written.
  if (!spooler().writePrinter(printer.get(), const_cast<char*>(data.data()),
                              static_cast<DWORD>(data.size()), &written)) {
    const std::string cause = lastError();
    spooler().endPagePrinter(printer.get());
    return failf("writing to printer %q failed: %s", shown, cause);
  }
  if (!spooler().endPagePrinter(printer.get())) return fail(lastError());
  doc.end();
  if (options.askPrinter) TRY(followSpoolerJob(ctx, printer.get(), job, started, format("printer %q", shown)));
  return state;
}

Result<std::vector<LocalPrinter>> listPrinters() {
  constexpr DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
  SpoolBuffer buf(0);
  DWORD count = 0;
  for (int attempt = 0;; ++attempt) {
    DWORD needed = 0;
    count = 0;
    if (spooler().enumPrinters(flags, nullptr, 5, buf.size() ? buf.data() : nullptr, buf.size(),
                               &needed, &count))
      break;
    const DWORD err = GetLastError();
    // A printer added between the two calls asks for more again.
    if (err != ERROR_INSUFFICIENT_BUFFER || needed <= buf.size() || attempt == 4)
      return fail(systemMessage(err));
    buf.resize(needed);
  }
  std::vector<std::string> names;
  const auto* entries = reinterpret_cast<const PRINTER_INFO_5W*>(buf.data());
  for (DWORD i = 0; i < count; ++i)
    if (entries[i].pPrinterName) names.push_back(narrow(entries[i].pPrinterName));

  std::string defaultName;
  DWORD chars = 0;
  if (!spooler().getDefaultPrinter(nullptr, &chars) && GetLastError() == ERROR_INSUFFICIENT_BUFFER &&
      chars > 0) {
    std::wstring wide(chars, L'\0');
    if (spooler().getDefaultPrinter(wide.data(), &chars))
      defaultName = narrow(std::wstring_view(wide.c_str()));
  }

  std::sort(names.begin(), names.end());
  std::vector<LocalPrinter> out;
  out.reserve(names.size());
  for (auto& n : names) {
    const bool isDefault = !defaultName.empty() && n == defaultName;
    out.push_back(LocalPrinter{std::move(n), isDefault});
  }
  return out;
}

}  // namespace navo
