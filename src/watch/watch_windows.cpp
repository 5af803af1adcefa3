// The folder watch on Windows: the default folder on the system drive, and
// the write probe built on share modes.
#include "base/process.h"
#include "base/win.h"
#include "watch/watch.h"

namespace navo {

std::string defaultWatchDir() {
  std::string drive = getEnv("SystemDrive");
  if (drive.empty()) drive = "C:";
  return drive + "\\Navo Invoices";
}

bool closedForWriting(const std::string& path) {
  UniqueHandle h(CreateFileW(widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
  return h.valid();
}

}  // namespace navo
