// The settings: where they live (the data folder), the Config record and its
// file form, and configStore, the one lock-guarded owner of the record.
//
// Every save rewrites config.json whole through a ".tmp" file and a rename,
// so the file on disk always holds one complete record.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/result.h"
#include "settings/printer_ref.h"

namespace navo {

struct Config {
  std::string BaseURL;
  std::string Token;
  std::int64_t AgentID = 0;
  std::string ShopName;
  std::string WatchDir;
  bool WatchOff = false;
  std::optional<PrinterRef> StickerPrinter;
  // Whether prints ask the printer for its state (network printers' host
  // status, the spooler's and CUPS' printer and job states).
  bool PrinterStatus = true;

  // Both the base address and the token are set.
  bool Paired() const { return !BaseURL.empty() && !Token.empty(); }
  bool operator==(const Config&) const = default;
};

// The file form: keys in the record's order, empty ones left out, two-space
// indentation, no final newline.
std::string encodeConfig(const Config& c);
// Unknown keys are ignored and missing ones read as empty; a member of the
// wrong type fails the whole decode.
Result<Config> decodeConfig(std::string_view text);

// %LOCALAPPDATA%\NavoPrint when LOCALAPPDATA is set; empty otherwise.
std::string platformDataDir();
// The per-user data folder: platformDataDir(), else $XDG_CONFIG_HOME/navo-print,
// else <home>/.config/navo-print (relative to the working folder without a
// home). Neither creates nor checks it.
std::string defaultDataDir();
// The installed program file: "navo-print" (".exe" on Windows) in
// defaultDataDir().
std::string installedExePath();

class configStore {
 public:
  explicit configStore(std::string path, Config initial = {})
      : path_(std::move(path)), cfg_(std::move(initial)) {}

  const std::string& path() const { return path_; }

  // A copy of the current record.
  Config Get() const;

  // Replaces the record and saves it. A failed save keeps the new record in
  // memory and the previous file on disk; the error says why.
  Result<> Set(const Config& c);

  // Read, change and save as one step under the lock, so that writers of
  // different fields never lose each other's change. Every writer uses it.
  Result<> Update(const std::function<void(Config&)>& change);

 private:
  Result<> saveLocked();

  mutable std::mutex mu_;
  std::string path_;
  Config cfg_;
};

// The settings are a few hundred bytes; a file larger than this is not ours.
inline constexpr std::size_t kMaxConfigSize = 1 << 20;

// Builds the store for `path` and fills it from the file. Fails only when the
// file exists and cannot be read; a file that isn't valid settings, or is
// larger than kMaxConfigSize, is logged and the store starts empty
// (unpaired).
Result<std::unique_ptr<configStore>> loadConfig(const std::string& path);

}  // namespace navo
