// The desktop's menu entry on Linux: navo-print.desktop among the user's
// XDG applications. Linux desktops keep no list of installed programs, so
// there is no counterpart of the Apps entry.
#include "base/files.h"
#include "base/process.h"
#include "install/install_os.h"
#include "settings/logging.h"

namespace navo {
namespace {

std::string menuEntry() {
  std::string data = getEnv("XDG_DATA_HOME");
  if (data.empty()) data = joinPath(joinPath(homeDir(), ".local"), "share");
  return joinPath(joinPath(data, "applications"), "navo-print.desktop");
}

}  // namespace

Result<> addStartEntries(const std::string& exePath) {
  const std::string exec = TRY(desktopExecArgument(exePath));
  const std::string path = menuEntry();
  TRY(makePrivateDirs(parentPath(path)));
  return writeFileAtomic(path,
                         "[Desktop Entry]\n"
                         "Type=Application\n"
                         "Name=Navo Print\n"
                         "Comment=Status and settings of the Navo Print agent\n"
                         "Exec=" + exec + "\n"
                         "Terminal=false\n"
                         "Categories=Utility;\n");
}

void removeStartEntries() {
  if (auto r = removeFile(menuEntry()); !r) logf("removing the menu entry: %v", r.error());
}

}  // namespace navo
