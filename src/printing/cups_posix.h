// The CUPS calls that printing makes on Linux, behind a table a test can
// fill with stand-ins, so the error texts, the job steps and the clean-up
// can be tried without a scheduler or a printer.
#pragma once

#include <cups/cups.h>

namespace navo {

struct CupsCalls {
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
};

// The real library.
CupsCalls realCups();

// The table in use; tests swap it and put realCups() back.
CupsCalls& cups();

}  // namespace navo
