// Registration on Linux: the manifest in each Chromium-family browser's
// per-user NativeMessagingHosts folder.
#include "base/files.h"
#include "base/process.h"
#include "nativehost/manifest.h"
#include "settings/logging.h"

namespace navo {
namespace {

// Google Chrome, Chromium, Microsoft Edge: in the order they are registered.
std::vector<std::string> manifestFolders() {
  std::string config = getEnv("XDG_CONFIG_HOME");
  if (config.empty()) config = joinPath(homeDir(), ".config");
  std::vector<std::string> out;
  for (const char* browser : {"google-chrome", "chromium", "microsoft-edge"})
    out.push_back(joinPath(joinPath(config, browser), "NativeMessagingHosts"));
  return out;
}

std::string manifestIn(const std::string& folder) {
  return joinPath(folder, std::string(kNativeHostName) + ".json");
}

}  // namespace

std::string nativeHostManifestPath() { return manifestIn(manifestFolders().front()); }

Result<> registerNativeHost() {
  const std::string text = TRY(currentNativeHostManifest());
  for (const auto& folder : manifestFolders()) {
    auto put = [&]() -> Result<> {
      TRY(makePrivateDirs(folder));
      TRY(writeIfChanged(manifestIn(folder), text));
      return {};
    };
    if (auto r = put(); !r) return failf("registering the Navo Sticker host (%s): %v", folder, r.error());
  }
  return {};
}

void unregisterNativeHost() {
  for (const auto& folder : manifestFolders())
    if (auto r = removeFile(manifestIn(folder)); !r) logf("removing the Navo Sticker host manifest: %v", r.error());
}

}  // namespace navo
