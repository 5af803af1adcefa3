// The Navo Sticker extension's requests: "status", "printers" and "print",
// each answered with exactly one reply object.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "nativehost/reply.h"
#include "printing/print.h"
#include "settings/printer_ref.h"

namespace navo {

// The longest id string and the largest label (after trimming), in bytes.
inline constexpr std::size_t kMaxIDBytes = 64;
inline constexpr std::size_t kMaxLabelBytes = 524288;

struct nativeReq {
  // The "id" member exactly as it came (null included); none when absent.
  std::optional<json> ID;
  std::string Type;
  // None for an absent or null "zpl"; an empty string is a present label.
  std::optional<std::string> ZPL;

  struct Checked {
    std::optional<ordered_json> id;  // the value to echo back
    std::string problem;             // empty when the request is valid
  };
  // The checks in their fixed order; the first failure decides.
  Checked validate() const;
};

// The body as a request: a JSON object whose "type" and "zpl" are strings
// or null. Other members are ignored.
Result<nativeReq> decodeNativeReq(std::string_view body);

// The printing calls a request makes; tests put their own in place.
struct NativePrinting {
  std::function<Result<std::vector<LocalPrinter>>()> listPrinters;
  std::function<Result<>(const std::optional<PrinterRef>&, std::string_view, const PrintOptions&)> printJobLocked;
};
// listPrinters and printJobLocked of the printing module.
const NativePrinting& systemPrinting();

// The sticker printer saved in the settings file; none when the file is
// missing, unreadable or not valid settings. Read afresh on every call.
std::optional<PrinterRef> stickerPrinter(const std::string& configPath);
// How the settings file says to print: the printer is asked for its state
// unless "printer_status" is false.
PrintOptions printOptions(const std::string& configPath);

// Decodes, validates and carries out one request body.
Reply handleNative(std::string_view body, const std::string& configPath);
Reply handleNative(std::string_view body, const std::string& configPath,
                   const NativePrinting& printing);

}  // namespace navo
