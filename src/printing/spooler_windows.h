// The print spooler calls that printing makes, behind a table a test can
// fill with stand-ins (no real printer is needed to try the datatype
// choice, the error texts or the clean-up order). Failing stand-ins report
// their code through SetLastError, as the real calls do.
#pragma once

#include "base/win.h"

#include <winspool.h>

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
};

// The real spooler.
SpoolerCalls realSpooler();

// The table in use; tests swap it and put realSpooler() back.
SpoolerCalls& spooler();

}  // namespace navo
