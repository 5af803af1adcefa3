// Building the host manifest and the write-only-on-change rule that both
// systems' registrations share.
#include "nativehost/manifest.h"

#include "base/files.h"
#include "base/json.h"
#include "nativehost/nativehost.h"
#include "settings/config.h"

namespace navo {

Result<std::string> buildNativeHostManifest(const std::string& exePath, const std::vector<std::string>& ids) {
  if (exePath.empty()) return fail("no exe path for the native host manifest");
  ordered_json origins = ordered_json::array();
  for (const auto& id : ids)
    if (validExtensionID(id)) origins.push_back("chrome-extension://" + id + "/");
  if (origins.empty()) return fail("no valid extension IDs for the native host manifest");
  ordered_json m = ordered_json::object();
  m["name"] = kNativeHostName;
  m["description"] = "Navo Print: prints Navo Sticker labels on this PC's label printer";
  m["path"] = exePath;
  m["type"] = "stdio";
  m["allowed_origins"] = std::move(origins);
  return dumpJSON(m, 2);
}

Result<std::string> currentNativeHostManifest() {
  return buildNativeHostManifest(installedExePath(), allowedExtensionIDs());
}

Result<bool> writeIfChanged(const std::string& path, const std::string& text) {
  if (auto current = readFile(path); current && *current == text) return false;
  TRY(writeFileAtomic(path, text));
  return true;
}

}  // namespace navo
