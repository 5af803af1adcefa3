// The printer lock key and the wait's errors, shared by both systems' locks.
#include "printing/printlock.h"

#include "base/crypto.h"

namespace navo {

std::string printLockKey(const PrinterRef& printer) {
  const Sha256Digest d = sha256(printer.Describe());
  return hexLower(d.data(), 8);
}

Error printerBusy(const Context& ctx) {
  if (ctx.done()) return Error::wrap("waiting for the printer", ctx.err());
  return Error("the printer is busy with another label; try again");
}

}  // namespace navo
