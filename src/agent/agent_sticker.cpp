// The agent's sticker-printer operations for the local page.
#include "agent/agent.h"

#include "settings/logging.h"

namespace navo {

std::vector<LocalPrinter> Agent::localPrinters() {
  refreshPrinters();
  std::lock_guard lock(mu_);
  return printers_ ? *printers_ : std::vector<LocalPrinter>{};
}

navo::StickerStatus Agent::StickerStatus() {
  navo::StickerStatus s;
  s.Printer = cfg_.Get().StickerPrinter;
  s.Label = Describe(s.Printer);
  s.Printers = localPrinters();
  return s;
}

Result<navo::StickerStatus> Agent::SetStickerPrinter(const stickerPrinterReq& choice) {
  const PrinterRef chosen = TRY(validateStickerPrinter(choice, localPrinters()));
  auto saved = cfg_.Update([&](Config& c) { c.StickerPrinter = chosen; });
  if (!saved) return failWrap("saving", saved.error());
  logf("sticker printer set to %s", chosen.Describe());
  return StickerStatus();
}

Result<> Agent::PrintTestSticker() {
  const std::optional<PrinterRef> printer = cfg_.Get().StickerPrinter;
  if (!printer) return fail("choose a sticker printer and save it first");
  auto printed = deps_.print(Context::background(), printer, kTestSticker);
  if (!printed) {
    logf("test sticker on %s failed: %v", printer->Describe(), printed.error());
    return fail(printed.error());
  }
  logf("test sticker printed on %s", printer->Describe());
  return {};
}

}  // namespace navo
