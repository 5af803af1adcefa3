// The browsers' way to find the extension host: the native-messaging host
// manifest and its registration for the signed-in user.
//
// Windows: the manifest "com.navohub.print.json" beside the installed program
// file, and one HKEY_CURRENT_USER key per browser (Chrome, then Edge) whose
// default value names it. Linux: the same manifest text in the
// NativeMessagingHosts folder of Google Chrome, Chromium and Microsoft Edge
// under $XDG_CONFIG_HOME (else ~/.config). Either way only what differs from
// what is there is written, so an unchanged start costs reads alone.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"

namespace navo {

inline constexpr const char* kNativeHostName = "com.navohub.print";

// The manifest's file text for the program file and the extension IDs (the
// invalid ones are left out): JSON indented by two spaces, no final newline.
Result<std::string> buildNativeHostManifest(const std::string& exePath, const std::vector<std::string>& ids);

// Where the manifest is written: beside the installed program file on
// Windows; the Google Chrome folder's copy on Linux.
std::string nativeHostManifestPath();

// Registers the host for the installed program file and this build's
// allowed extensions. A failure leaves what was written before it.
Result<> registerNativeHost();

// Removes every trace of the registration; logs its own failures.
void unregisterNativeHost();

// Writes `text` to `path` (through path + ".tmp") unless the file already
// holds exactly that; true when it wrote.
Result<bool> writeIfChanged(const std::string& path, const std::string& text);

// The manifest this build registers.
Result<std::string> currentNativeHostManifest();

}  // namespace navo
