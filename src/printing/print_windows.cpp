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

// A spooler buffer, aligned for the records the spooler writes into it.
class SpoolBuffer {
 public:
  explicit SpoolBuffer(DWORD bytes) { resize(bytes); }
  void resize(DWORD bytes) {
    words_.assign((std::max<DWORD>(bytes, 1) + 7) / 8, 0);
    bytes_ = bytes;
  }
  BYTE* data() { return reinterpret_cast<BYTE*>(words_.data()); }
  DWORD size() const { return bytes_; }

 private:
  std::vector<std::uint64_t> words_;
  DWORD bytes_ = 0;
};

// ClosePrinter when it goes out of scope.
class PrinterHandle {
 public:
  PrinterHandle() = default;
  PrinterHandle(const PrinterHandle&) = delete;
  PrinterHandle& operator=(const PrinterHandle&) = delete;
  ~PrinterHandle() {
    if (h_) spooler().closePrinter(h_);
  }
  HANDLE* out() { return &h_; }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_ = nullptr;
};

// EndDocPrinter when it goes out of scope, once a document was started.
// Declared after the printer handle, so it always runs before ClosePrinter.
class OpenDocument {
 public:
  explicit OpenDocument(HANDLE printer) : printer_(printer) {}
  OpenDocument(const OpenDocument&) = delete;
  OpenDocument& operator=(const OpenDocument&) = delete;
  ~OpenDocument() {
    if (started_) spooler().endDocPrinter(printer_);
  }
  void started() { started_ = true; }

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
                      &::GetDefaultPrinterW};
}

SpoolerCalls& spooler() {
  static SpoolerCalls calls = realSpooler();
  return calls;
}

Result<PrinterState> printSystem(const std::string& name, std::string_view data, const PrintOptions& options) {
  // The name may come from Navo Hub: the errors quote a part of it.
  const std::string shown = clipText(name);
  std::wstring wname = widen(name);
  PrinterHandle printer;
  if (!spooler().openPrinter(wname.data(), printer.out(), nullptr))
    return failf("printer %q not found on this PC: %s", shown, lastError());

  auto datatype = chooseDatatype(printer.get());
  if (!datatype) return failf("printer %q refused the job: %v", shown, datatype.error());

  OpenDocument doc(printer.get());
  std::wstring docName = L"Navo Hub label";
  std::wstring type = *datatype;
  DOC_INFO_1W info{};
  info.pDocName = docName.data();
  info.pOutputFile = nullptr;
  info.pDatatype = type.data();
  if (spooler().startDocPrinter(printer.get(), 1, reinterpret_cast<BYTE*>(&info)) == 0)
    return failf("printer %q refused the job: %s", shown, lastError());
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
  return {};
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
