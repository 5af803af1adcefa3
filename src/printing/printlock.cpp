// The printer lock key and the wait's errors, shared by both systems' locks.
#include "printing/printlock.h"

#include <mutex>

#include "base/crypto.h"

namespace navo {

std::string printLockKey(const PrinterRef& printer) {
  // Asked before every print, nearly always for the printer of the print
  // before: the last key is kept rather than hashed again. Never freed, so
  // that a print late in the program's exit finds it whole.
  struct Last {
    std::mutex mu;
    std::string printer, key;
  };
  static auto* last = new Last;
  std::string described = printer.Describe();
  std::lock_guard lock(last->mu);
  if (last->key.empty() || described != last->printer) {
    const Sha256Digest d = sha256(described);
    last->key = hexLower(d.data(), 8);
    last->printer = std::move(described);
  }
  return last->key;
}

Error printerBusy(const Context& ctx) {
  if (ctx.done()) return Error::wrap("waiting for the printer", ctx.err());
  return Error("the printer is busy with another label; try again");
}

}  // namespace navo
