// The CUPS table filled from libcups at run time: the library and what it
// pulls in (TLS, Kerberos, Avahi, D-Bus...) load only once a system printer
// is listed or printed to, not at every start of the program.
#include <memory>

#include "base/dynlib.h"
#include "printing/cups_posix.h"

namespace navo {
namespace {

Result<> bindAll(const DynamicLibrary& lib, CupsCalls& c) {
  TRY(lib.bind(c.server, "cupsServer"));
  TRY(lib.bind(c.port, "ippPort"));
  TRY(lib.bind(c.encryption, "cupsEncryption"));
  TRY(lib.bind(c.connect, "httpConnect2"));
  TRY(lib.bind(c.close, "httpClose"));
  TRY(lib.bind(c.getDests, "cupsGetDests2"));
  TRY(lib.bind(c.getNamedDest, "cupsGetNamedDest"));
  TRY(lib.bind(c.freeDests, "cupsFreeDests"));
  TRY(lib.bind(c.copyDestInfo, "cupsCopyDestInfo"));
  TRY(lib.bind(c.freeDestInfo, "cupsFreeDestInfo"));
  TRY(lib.bind(c.createDestJob, "cupsCreateDestJob"));
  TRY(lib.bind(c.startDestDocument, "cupsStartDestDocument"));
  TRY(lib.bind(c.writeRequestData, "cupsWriteRequestData"));
  TRY(lib.bind(c.finishDestDocument, "cupsFinishDestDocument"));
  TRY(lib.bind(c.cancelDestJob, "cupsCancelDestJob"));
  TRY(lib.bind(c.lastError, "cupsLastError"));
  TRY(lib.bind(c.lastErrorString, "cupsLastErrorString"));
  TRY(lib.bind(c.getOption, "cupsGetOption"));
  TRY(lib.bind(c.getJobs, "cupsGetJobs2"));
  TRY(lib.bind(c.freeJobs, "cupsFreeJobs"));
  return {};
}

struct Loaded {
  Result<DynamicLibrary> lib;
  CupsCalls calls;
};

const Loaded* load() {
  auto l = std::make_unique<Loaded>(Loaded{DynamicLibrary::open({"libcups.so.2"}), {}});
  const Result<> bound = l->lib ? bindAll(*l->lib, l->calls) : fail(l->lib.error());
  if (!bound) l->calls = CupsCalls{.missing = bound.error().message()};
  return l.release();
}

}  // namespace

CupsCalls realCups() {
  // Once, by whichever call comes first, and never unloaded: a job on
  // another thread may still be inside libcups while the process's static
  // objects are being destroyed.
  static const Loaded* const loaded = load();
  return loaded->calls;
}

CupsCalls& cups() {
  static CupsCalls calls = realCups();
  return calls;
}

}  // namespace navo
