// Decoding, validating and carrying out the extension's requests.
#include "nativehost/requests.h"

#include <cmath>

#include "base/files.h"
#include "base/text.h"
#include "base/version.h"
#include "printing/print.h"
#include "printing/zplallow.h"
#include "settings/config.h"
#include "settings/logging.h"

namespace navo {
namespace {

constexpr const char* kCouldntRead = "Navo Print couldn't read the request.";

// A string member, or none for absent and null; another type is an error.
Result<std::optional<std::string>> optionalString(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return failf("%s is %s, not a string", key, it->type_name());
  return std::optional<std::string>(it->get<std::string>());
}

Reply withID(Reply r, const std::optional<ordered_json>& id) {
  if (id) r["id"] = *id;
  return r;
}

Reply refuse(std::string sentence, const std::optional<ordered_json>& id) {
  return withID(failureReply(std::move(sentence)), id);
}

Reply printLabel(std::string_view zpl, const std::string& configPath,
                 const NativePrinting& printing, const std::optional<ordered_json>& id) {
  // The trimmed label is the one checked and the one printed.
  const std::string_view label = trimSpace(zpl);
  if (label.size() > kMaxLabelBytes) return refuse("That label is too large to print.", id);
  if (!startsWith(label, "^XA") || !endsWith(label, "^XZ"))
    return refuse("That isn't a label Navo Print can print (ZPL ^XA…^XZ).", id);
  if (std::string refusal = checkZPLAllowed(label); !refusal.empty()) {
    logf("native host: refused a label: %s", refusal);
    return refuse(std::move(refusal), id);
  }
  const std::optional<PrinterRef> printer = stickerPrinter(configPath);
  if (!printer) return refuse("No sticker printer is chosen in Navo Print on this PC yet.", id);
  const std::string name = printer->Describe();
  if (auto printed = printing.printJobLocked(printer, label, printOptions(configPath)); !printed) {
    logf("sticker print on %s failed: %v", name, printed.error());
    Reply r = refuse(printed.error().message(), id);
    r["printer"] = name;
    return r;
  }
  logf("sticker printed on %s (%d bytes)", name, label.size());
  return withID(Reply{{"ok", true}, {"printer", name}}, id);
}

}  // namespace

Result<nativeReq> decodeNativeReq(std::string_view body) {
  const json v = TRY(parseJSON(body));
  if (!v.is_object()) return fail("the request is not a JSON object");
  nativeReq req;
  if (auto it = v.find("id"); it != v.end()) req.ID = *it;
  req.Type = TRY(optionalString(v, "type")).value_or("");
  req.ZPL = TRY(optionalString(v, "zpl"));
  return req;
}

nativeReq::Checked nativeReq::validate() const {
  Checked c;
  if (ID && !ID->is_null()) {
    if (ID->is_number()) {
      const double d = ID->get<double>();
      // A number that no double holds cannot be echoed.
      if (!std::isfinite(d)) return {std::nullopt, kCouldntRead};
      c.id = d;
    } else if (ID->is_string()) {
      const auto& s = ID->get_ref<const std::string&>();
      if (s.size() > kMaxIDBytes) return {std::nullopt, "The request id is too long."};
      c.id = s;
    } else {
      return {std::nullopt, "The request id must be a number or a short string."};
    }
  }
  if (Type.empty()) c.problem = "The request has no type.";
  else if (Type == "print" && !ZPL) c.problem = "A print request needs a label (zpl).";
  else if ((Type == "status" || Type == "printers") && ZPL)
    c.problem = format("A %s request doesn't take a label.", Type);
  return c;
}

const NativePrinting& systemPrinting() {
  static const NativePrinting p{
      [] { return listPrinters(); },
      [](const std::optional<PrinterRef>& printer, std::string_view data, const PrintOptions& options) -> Result<> {
        TRY(printJobLocked(printer, data, options));
        return {};
      }};
  return p;
}

namespace {

Config savedConfig(const std::string& configPath) {
  auto text = readFile(configPath);
  if (!text) return {};
  auto cfg = decodeConfig(*text);
  return cfg ? *cfg : Config{};
}

}  // namespace

std::optional<PrinterRef> stickerPrinter(const std::string& configPath) {
  return savedConfig(configPath).StickerPrinter;
}

PrintOptions printOptions(const std::string& configPath) {
  return PrintOptions{.askPrinter = savedConfig(configPath).PrinterStatus};
}

Reply handleNative(std::string_view body, const std::string& configPath) {
  return handleNative(body, configPath, systemPrinting());
}

Reply handleNative(std::string_view body, const std::string& configPath,
                   const NativePrinting& printing) {
  const std::string_view trimmed = trimSpace(body);
  if (trimmed.empty() || trimmed.front() != '{') return failureReply(kCouldntRead);
  auto req = decodeNativeReq(trimmed);
  if (!req) return failureReply(kCouldntRead);
  const nativeReq::Checked checked = req->validate();
  if (!checked.problem.empty()) return refuse(checked.problem, checked.id);

  const std::string& type = req->Type;
  if (type == "status") {
    return withID(Reply{{"ok", true},
                        {"version", kVersion},
                        {"printer", Describe(stickerPrinter(configPath))}},
                  checked.id);
  }
  if (type == "printers") {
    auto list = printing.listPrinters();
    if (!list) return refuse("Couldn't list this PC's printers: " + list.error().message(), checked.id);
    return withID(Reply{{"ok", true}, {"printers", toJSON(*list)}}, checked.id);
  }
  if (type == "print") return printLabel(*req->ZPL, configPath, printing, checked.id);
  // The type is the page's text: quoted in part, so that no reply grows past
  // what a browser takes from a host.
  return refuse(format("Unknown request %q.", clipText(type)), checked.id);
}

}  // namespace navo
