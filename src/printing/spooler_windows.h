// The print spooler calls that printing makes, behind a table a test can
// fill with stand-ins (no real printer is needed to try the datatype
// choice, the error texts, the clean-up order or the job states). Failing
// stand-ins report their code through SetLastError, as the real calls do.
#pragma once

#include "base/win.h"

#include <winspool.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "printing/printer_state.h"

namespace navo {

struct SpoolerCalls {
  decltype(&::OpenPrinterW) openPrinter;
  decltype(&::GetPrinterDriverW) getPrinterDriver;
  decltype(&::StartDocPrinterW) startDocPrinter;
  decltype(&::StartPagePrinter) startPagePrinter;
  decltype(&::WritePrinter) writePrinter;
  decltype(&::EndPagePrinter) endPagePrinter;
  decltype(&::EndDocPrinter) endDocPrinter;
  decltype(&::ClosePrinter) closePrinter;
  decltype(&::EnumPrintersW) enumPrinters;
  decltype(&::GetDefaultPrinterW) getDefaultPrinter;
  // The printer's and the job's states, and deleting a job in error.
  decltype(&::GetPrinterW) getPrinter;
  decltype(&::GetJobW) getJob;
  decltype(&::SetJobW) setJob;
  // How long a job is followed after EndDocPrinter, counted from its first
  // byte, and how often it is looked at.
  DWORD followMillis = 30000;
  DWORD pollMillis = 250;
};

// The real spooler.
SpoolerCalls realSpooler();

// The table in use; tests swap it and put realSpooler() back.
SpoolerCalls& spooler();

// The printer's state from GetPrinterW level 2 (its offline attribute and
// status flags); unknown when it can't be read.
PrinterState spoolerPrinterState(HANDLE printer);

// Follows job `id` until it printed, left the queue, or reached a state in
// which it won't print (it is then deleted, so that it can't print later,
// unseen), or until followMillis after `started` or the end of ctx. `shown`
// names the printer.
Result<> followSpoolerJob(const Context& ctx, HANDLE printer, DWORD id, std::chrono::steady_clock::time_point started,
                          const std::string& shown);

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


}  // namespace navo
