// The folder watch on Windows: the default folder on the system drive.
#include "base/process.h"
#include "watch/watch.h"

namespace navo {

std::string defaultWatchDir() {
  std::string drive = getEnv("SystemDrive");
  if (drive.empty()) drive = "C:";
  return drive + "\\Navo Invoices";
}

}  // namespace navo
