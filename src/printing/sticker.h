// The sticker printer: the one printer that the Navo Sticker extension prints
// on, as the user chose it on the local page. Checking and normalising a
// choice, the snapshot the page shows, and the fixed test sticker.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "settings/printer_ref.h"

namespace navo {

// The test sticker, sent as it stands (no line end): a 1.5 by 2 inch label
// at 203 dots per inch with three lines of text.
inline constexpr char kTestSticker[] =
    "^XA^CI28^PW305^LL406^FO24,40^A0N,40,40^FDNavo Sticker^FS^FO24,100^A0N,28,28"
    "^FDTest sticker^FS^FO24,150^A0N,22,22^FDThis printer is ready.^FS^XZ";

// The saved choice with its label and this PC's printers.
struct StickerStatus {
  std::optional<PrinterRef> Printer;
  std::string Label;
  std::vector<LocalPrinter> Printers;
};
// {"printer": object or null, "label", "printers": list}
ordered_json toJSON(const StickerStatus& s);

// A choice as the page sends it; 0 as the port means 9100.
struct stickerPrinterReq {
  std::string Kind, Name, Host;
  std::int64_t Port = 0;
};

// The saved form of a choice, or the sentence that tells the user what to
// change. A system printer must be on `printers` (exact name, after
// trimming); a network printer needs an acceptable host and a port from 1
// to 65535.
Result<PrinterRef> validateStickerPrinter(const stickerPrinterReq& req,
                                          const std::vector<LocalPrinter>& printers);

// The host as typed, normalised: IPv4 in plain dotted form, IPv6 in its
// canonical text (IPv4-mapped ones dotted), a network name in lower case
// without its final dot. Empty when not acceptable.
std::string normalizePrinterHost(std::string_view typed);

// A network name (not an IP address) in lower case without its final dot;
// empty when a label is empty, too long, starts or ends with "-" or holds
// anything but letters, digits and "-", or when the name is all digits.
std::string validHostname(std::string_view name);

}  // namespace navo
