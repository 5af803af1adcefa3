// Printer labels and the JSON form of the printer records.
#include "settings/printer_ref.h"

namespace navo {

std::string PrinterRef::Describe() const {
  if (Kind == "network") return format("%s:%d (network)", Host, Port == 0 ? 9100 : Port);
  return Name;
}

std::string Describe(const std::optional<PrinterRef>& p) { return p ? p->Describe() : ""; }

ordered_json toJSON(const PrinterRef& p) {
  ordered_json o = ordered_json::object();
  o["kind"] = p.Kind;
  if (!p.Name.empty()) o["name"] = p.Name;
  if (!p.Host.empty()) o["host"] = p.Host;
  if (p.Port != 0) o["port"] = p.Port;
  return o;
}

ordered_json toJSON(const std::optional<PrinterRef>& p) { return p ? toJSON(*p) : ordered_json(nullptr); }

ordered_json toJSON(const LocalPrinter& p) {
  ordered_json o = ordered_json::object();
  o["name"] = p.Name;
  o["is_default"] = p.IsDefault;
  return o;
}

ordered_json toJSON(const std::vector<LocalPrinter>& list) {
  ordered_json a = ordered_json::array();
  for (const auto& p : list) a.push_back(toJSON(p));
  return a;
}

Result<std::optional<PrinterRef>> printerRefFromJSON(const json& v) {
  if (v.is_null()) return std::optional<PrinterRef>();
  if (!v.is_object()) return fail("json: a printer must be an object");
  PrinterRef p;
  TRY(readMember(v, "kind", p.Kind));
  TRY(readMember(v, "name", p.Name));
  TRY(readMember(v, "host", p.Host));
  TRY(readMember(v, "port", p.Port));
  return std::optional<PrinterRef>(std::move(p));
}

Result<std::vector<LocalPrinter>> localPrintersFromJSON(const json& v) {
  std::vector<LocalPrinter> out;
  if (v.is_null()) return out;
  if (!v.is_array()) return fail("json: printers must be a list");
  for (const auto& e : v) {
    if (!e.is_object()) return fail("json: a printer must be an object");
    LocalPrinter p;
    TRY(readMember(e, "name", p.Name));
    TRY(readMember(e, "is_default", p.IsDefault));
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace navo
