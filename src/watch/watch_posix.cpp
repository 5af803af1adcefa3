// The folder watch on Linux: the default folder in the home folder.
#include "base/files.h"
#include "base/process.h"
#include "watch/watch.h"

namespace navo {

std::string defaultWatchDir() { return joinPath(homeDir(), "Navo Invoices"); }

}  // namespace navo
