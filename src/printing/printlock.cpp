// The printer lock key, shared by both systems' locks.
#include "printing/printlock.h"

#include "base/crypto.h"

namespace navo {

std::string printLockKey(const PrinterRef& printer) {
  const Sha256Digest d = sha256(printer.Describe());
  return hexLower(d.data(), 8);
}

}  // namespace navo
