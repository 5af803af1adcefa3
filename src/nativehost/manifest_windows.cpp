// Registration on Windows: the manifest beside the installed program file
// and the per-user Chrome and Edge keys that name it.
#include "base/files.h"
#include "base/registry_windows.h"
#include "nativehost/manifest.h"
#include "settings/config.h"
#include "settings/logging.h"

namespace navo {
namespace {

// In the order they are registered.
const char* const kBrowserKeys[] = {
    "Software\\Google\\Chrome\\NativeMessagingHosts\\com.navohub.print",
    "Software\\Microsoft\\Edge\\NativeMessagingHosts\\com.navohub.print",
};

}  // namespace

std::string nativeHostManifestPath() {
  return joinPath(parentPath(installedExePath()), std::string(kNativeHostName) + ".json");
}

Result<> registerNativeHost() {
  const std::string text = TRY(currentNativeHostManifest());
  const std::string path = nativeHostManifestPath();
  TRY(writeIfChanged(path, text));
  const std::wstring wpath = widen(path);
  for (const char* keyPath : kBrowserKeys) {
    RegKey key;
    LSTATUS st = createUserKey(widen(keyPath), KEY_QUERY_VALUE | KEY_SET_VALUE, key);
    if (st == ERROR_SUCCESS && readStringValue(key.get(), nullptr) != wpath)
      st = setStringValue(key.get(), nullptr, wpath);
    if (st != ERROR_SUCCESS)
      return failf("registering the Navo Sticker host (%s): %v", keyPath, systemMessage(st));
  }
  return {};
}

void unregisterNativeHost() {
  for (const char* keyPath : kBrowserKeys) {
    const LSTATUS st = RegDeleteKeyW(HKEY_CURRENT_USER, widen(keyPath).c_str());
    if (st != ERROR_SUCCESS && st != ERROR_FILE_NOT_FOUND) logf("removing %s: %v", keyPath, systemMessage(st));
  }
  if (auto r = removeFile(nativeHostManifestPath()); !r)
    logf("removing the Navo Sticker host manifest: %v", r.error());
}

}  // namespace navo
