// Fuzzes the extension's requests: every body gets one well-formed reply,
// and a label reaches the printer only when it passed every check.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/files.h"
#include "base/text.h"
#include "nativehost/reply.h"
#include "nativehost/requests.h"
#include "printing/zplallow.h"
#include "settings/logging.h"

namespace {

[[noreturn]] void broken(const char* what, std::string_view body, const std::string& reply) {
  std::fprintf(stderr, "broken reply (%s) for %s\n  reply: %s\n", what, navo::quote(body).c_str(),
               reply.c_str());
  std::abort();
}

struct World {
  std::string config;
  std::string printed;
  bool didPrint = false;
  navo::NativePrinting printing;

  World() {
    const auto dir = std::filesystem::temp_directory_path() / "navo-nativehost-fuzz";
    std::filesystem::create_directories(dir);
    config = navo::fromPath(dir / "config.json");
    (void)navo::writePrivateFile(config, R"({"sticker_printer":{"kind":"system","name":"Fuzz"}})");
    navo::setupLogging(navo::fromPath(dir / "native-host.log"));
    printing.listPrinters = [] {
      return navo::Result<std::vector<navo::LocalPrinter>>(std::vector<navo::LocalPrinter>{{"Fuzz", true}});
    };
    printing.printJobLocked = [this](const std::optional<navo::PrinterRef>&, std::string_view data,
                                     const navo::PrintOptions&) {
      didPrint = true;
      printed = std::string(data);
      // Every other label fails, so both print replies are made.
      return printed.size() % 2 ? navo::Result<>(navo::fail("the printer is out of labels"))
                                : navo::Result<>();
    };
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World world;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  world.didPrint = false;
  const navo::Reply reply = navo::handleNative(body, world.config, world.printing);
  const std::string wire = navo::encodeReply(reply);

  auto parsed = navo::parseJSON(wire);
  if (!parsed || !parsed->is_object()) broken("not a JSON object", body, wire);
  const navo::json& r = *parsed;
  if (!r.contains("ok") || !r["ok"].is_boolean()) broken("no ok", body, wire);
  if (!r["ok"].get<bool>() && (!r.contains("error") || !r["error"].is_string() ||
                               r["error"].get_ref<const std::string&>().empty()))
    broken("failure without a sentence", body, wire);
  if (r.contains("id") && !r["id"].is_number() && !(r["id"].is_string() && r["id"].get_ref<const std::string&>().size() <= 64))
    broken("bad id", body, wire);

  if (world.didPrint) {
    const std::string& p = world.printed;
    if (p.size() > navo::kMaxLabelBytes || !navo::startsWith(p, "^XA") || !navo::endsWith(p, "^XZ") ||
        navo::trimSpace(p).size() != p.size() || !navo::checkZPLAllowed(p).empty())
      broken("printed a label that should have been refused", body, wire);
    if (!r.contains("printer") || r["printer"] != "Fuzz") broken("print reply without the printer", body, wire);
  }
  return 0;
}
