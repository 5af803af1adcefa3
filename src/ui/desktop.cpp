// The desktop dealings that read the same on every system.
#include "ui/desktop.h"

#include <mutex>

#include "base/files.h"
#include "base/process.h"

namespace navo::desktop_detail {

bool captureMessage(const std::string& message) {
  const std::string path = getEnv("NAVO_MESSAGE_LOG");
  if (path.empty()) return false;
  static std::mutex mu;
  std::lock_guard lock(mu);
  auto f = AppendFile::open(path);
  if (f) (void)f->write(message + "\n");
  return true;
}

}  // namespace navo::desktop_detail
