// The CUPS calls that printing makes on Linux, behind a table a test can
// fill with stand-ins, so the error texts, the job steps, the clean-up and
// the printer and job states can be tried without a scheduler or a printer.
#pragma once

#include <cups/cups.h>

#include <string>

#include "printing/printer_state.h"

namespace navo {

struct CupsCalls {
  // Why libcups couldn't be loaded; empty when every call below is set.
  std::string missing;
  decltype(&::cupsServer) server;
  decltype(&::ippPort) port;
  decltype(&::cupsEncryption) encryption;
  decltype(&::httpConnect2) connect;
  decltype(&::httpClose) close;
  decltype(&::cupsGetDests2) getDests;
  decltype(&::cupsGetNamedDest) getNamedDest;
  decltype(&::cupsFreeDests) freeDests;
  decltype(&::cupsCopyDestInfo) copyDestInfo;
  decltype(&::cupsFreeDestInfo) freeDestInfo;
  decltype(&::cupsCreateDestJob) createDestJob;
  decltype(&::cupsStartDestDocument) startDestDocument;
  decltype(&::cupsWriteRequestData) writeRequestData;
  decltype(&::cupsFinishDestDocument) finishDestDocument;
  decltype(&::cupsCancelDestJob) cancelDestJob;
  decltype(&::cupsLastError) lastError;
  decltype(&::cupsLastErrorString) lastErrorString;
  // The printer's state (a destination's options) and the job's.
  decltype(&::cupsGetOption) getOption;
  decltype(&::cupsGetJobs2) getJobs;
  decltype(&::cupsFreeJobs) freeJobs;
  // How long a job is followed once its document is closed, and how often
  // it is looked at.
  int followMillis = 30000;
  int pollMillis = 250;
};

// A destination's state from its printer-state and printer-state-reasons:
// a stopped queue is paused; "-warning" and "-report" reasons other than
// offline-report don't stop a label. Unknown without a printer-state.
PrinterState cupsDestState(const cups_dest_t* dest);

// The real library (libcups.so.2), loaded on first use and kept loaded.
// When it can't be loaded, only `missing` is set.
CupsCalls realCups();

// The table in use; tests swap it and put realCups() back.
CupsCalls& cups();

}  // namespace navo
