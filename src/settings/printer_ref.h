// The printer records shared by the whole program: where to print
// (PrinterRef) and one printer installed on this PC (LocalPrinter).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace navo {

struct PrinterRef {
  std::string Kind;  // "system" or "network"
  std::string Name;
  std::string Host;
  std::int64_t Port = 0;  // 0 means 9100

  // The printer label: the name, or "host:port (network)".
  std::string Describe() const;
  bool operator==(const PrinterRef&) const = default;
};

// The label of an optional reference: empty for none.
std::string Describe(const std::optional<PrinterRef>& p);

struct LocalPrinter {
  std::string Name;
  bool IsDefault = false;
  bool operator==(const LocalPrinter&) const = default;
};

// {"kind", "name", "host", "port"}, the last three left out when empty.
ordered_json toJSON(const PrinterRef& p);
// null for none.
ordered_json toJSON(const std::optional<PrinterRef>& p);
// {"name", "is_default"}
ordered_json toJSON(const LocalPrinter& p);
ordered_json toJSON(const std::vector<LocalPrinter>& list);

// A JSON object or null; anything else is an error.
Result<std::optional<PrinterRef>> printerRefFromJSON(const json& v);
Result<std::vector<LocalPrinter>> localPrintersFromJSON(const json& v);

}  // namespace navo
