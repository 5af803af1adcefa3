// Config encoding, the data folder rule and the store's load and save.
#include "settings/config.h"

#include "base/files.h"
#include "base/process.h"
#include "settings/logging.h"

namespace navo {

// Keeps the settings in memory and in one JSON file, and works out the folder they belong in.
// loadConfig reads the file through decodeConfig and builds the store; from then on Set and Update
// change the copy in memory under the mutex and write it out whole through encodeConfig. Members
// at their default are left out of the file, so the value skipped here must be the one a fresh
// Config holds.
std::string encodeConfig(const Config& c) {
  ordered_json o = ordered_json::object();
  if (!c.BaseURL.empty()) o["base_url"] = c.BaseURL;
  if (!c.Token.empty()) o["token"] = c.Token;
  if (c.AgentID != 0) o["agent_id"] = c.AgentID;
  if (!c.ShopName.empty()) o["shop_name"] = c.ShopName;
  if (!c.WatchDir.empty()) o["watch_dir"] = c.WatchDir;
  if (c.WatchOff) o["watch_off"] = true;
  if (c.StickerPrinter) o["sticker_printer"] = toJSON(*c.StickerPrinter);
  if (!c.PrinterStatus) o["printer_status"] = false;
  return dumpJSON(o, 2);
}

// A member that fails to read fails the whole decode. Members not named here are ignored, and are
// gone from the file after the next save.
Result<Config> decodeConfig(std::string_view text) {
  // A file whose end a power cut filled with zeros still holds the
  // settings; the reader refuses NUL bytes anywhere else.
  while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  json v = TRY(parseJSON(text));
  if (!v.is_object()) return fail("json: the settings must be an object");
  Config c;
  TRY(readMember(v, "base_url", c.BaseURL));
  TRY(readMember(v, "token", c.Token));
  TRY(readMember(v, "agent_id", c.AgentID));
  TRY(readMember(v, "shop_name", c.ShopName));
  TRY(readMember(v, "watch_dir", c.WatchDir));
  TRY(readMember(v, "watch_off", c.WatchOff));
  if (auto it = v.find("sticker_printer"); it != v.end()) c.StickerPrinter = TRY(printerRefFromJSON(*it));
  TRY(readMember(v, "printer_status", c.PrinterStatus));
  return c;
}

std::string platformDataDir() {
  const std::string local = getEnv("LOCALAPPDATA");
  if (local.empty()) return {};
  return joinPath(local, "NavoPrint");
}

// An empty LOCALAPPDATA or XDG_CONFIG_HOME counts as unset and passes the choice on; the last
// resort is .config in the home folder.
std::string defaultDataDir() {
  if (std::string dir = platformDataDir(); !dir.empty()) return dir;
  if (std::string xdg = getEnv("XDG_CONFIG_HOME"); !xdg.empty()) return joinPath(xdg, "navo-print");
  return joinPath(joinPath(homeDir(), ".config"), "navo-print");
}

std::string installedExePath() { return joinPath(defaultDataDir(), std::string("navo-print") + exeSuffix()); }

Config configStore::Get() const {
  std::lock_guard lock(mu_);
  return cfg_;
}

// Memory changes before the file is written, so after an error Get already returns the new
// settings.
Result<> configStore::Set(const Config& c) {
  std::lock_guard lock(mu_);
  cfg_ = c;
  return saveLocked();
}

// Reading, changing and saving happen under one lock, so two updates can't overwrite each other as
// a Get followed by a Set could. `change` runs with the lock held and must not call back into the
// store.
Result<> configStore::Update(const std::function<void(Config&)>& change) {
  std::lock_guard lock(mu_);
  change(cfg_);
  return saveLocked();
}

// The caller must hold mu_; the folder is made first because the file is written into it.
Result<> configStore::saveLocked() {
  TRY(makePrivateDirs(parentPath(path_)));
  return writeFileAtomic(path_, encodeConfig(cfg_));
}

Result<std::unique_ptr<configStore>> loadConfig(const std::string& path) {
  // One byte past the limit tells a file that is too large from one that
  // just fits, without reading the rest.
  auto text = readFile(path, kMaxConfigSize + 1);
  if (!text) {
    // No file yet simply means nothing has been saved; other read errors are passed to the caller.
    if (isNotFound(text.error())) return std::make_unique<configStore>(path);
    return fail(text.error());
  }
  auto cfg = text->size() > kMaxConfigSize
                 ? Result<Config>(fail("the settings file is larger than 1 MiB"))
                 : decodeConfig(*text);
  // Unreadable content still gives a working store with default settings, and its next save
  // replaces the file.
  if (!cfg) {
    logf("config unreadable (%v) — starting unpaired", cfg.error());
    return std::make_unique<configStore>(path);
  }
  return std::make_unique<configStore>(path, std::move(*cfg));
}

}  // namespace navo
