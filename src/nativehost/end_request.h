// How an uninstall asks the extension hosts that run from the program's
// folder to end: a browser keeps its host running for as long as the
// extension holds its connection, and on Windows a running program file
// keeps its folder from being removed.
//
// Windows: a named event of the user's session, one per folder; each host
// waits for it on a thread of its own. POSIX: nothing is asked (a running
// program file does not keep its folder; the host ends when the browser
// closes its pipe), and asking reports that no host listened.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace navo {

// Calls `onEnd` on a thread of its own once an uninstall of `folder` asks
// the hosts running from it to end. Watches until the process ends.
void watchForEndRequest(const std::string& folder, std::function<void()> onEnd);

// A request to the hosts of `folder` to end, held until destroyed (a host
// that starts meanwhile ends at once too; one that starts after does not).
class EndRequest {
 public:
  virtual ~EndRequest() = default;
};
// Null when no host of `folder` listens.
std::unique_ptr<EndRequest> askHostsToEnd(const std::string& folder);

}  // namespace navo
