// The end request on Windows: a manual-reset event named after the folder,
// made by the first host that watches and set by the uninstall.
#include "base/win.h"
#include "base/thread.h"
#include "nativehost/end_request.h"
#include "settings/logging.h"

namespace navo {
namespace {

std::wstring eventName(const std::string& folder) { return pathObjectName(L"Local\\NavoPrint-host-end-", folder); }

class HeldEvent final : public EndRequest {
 public:
  explicit HeldEvent(HANDLE h) : event_(h) {}
  ~HeldEvent() override { ResetEvent(event_.get()); }

 private:
  UniqueHandle event_;
};

}  // namespace

void watchForEndRequest(const std::string& folder, std::function<void()> onEnd) {
  HANDLE h = CreateEventW(nullptr, TRUE, FALSE, eventName(folder).c_str());
  if (!h) {
    logf("native host: can't watch for an uninstall: %s", systemMessage(GetLastError()));
    return;
  }
  // The handle stays open for the process's life: the event must exist
  // for as long as a host could be asked. Never joined: until the event
  // comes the thread only waits in the kernel, and touches nothing that
  // the process's end tears down.
  if (!startDetachedThread([h, onEnd = std::move(onEnd)] {
        if (WaitForSingleObject(h, INFINITE) == WAIT_OBJECT_0) onEnd();
      }))
    logf("native host: can't watch for an uninstall: no thread");
}

std::unique_ptr<EndRequest> askHostsToEnd(const std::string& folder) {
  HANDLE h = OpenEventW(EVENT_MODIFY_STATE, FALSE, eventName(folder).c_str());
  if (!h) return nullptr;  // no host of that folder has ever watched (or all have ended)
  auto request = std::make_unique<HeldEvent>(h);
  if (!SetEvent(h)) {
    logf("asking the Navo Sticker host to end: %s", systemMessage(GetLastError()));
    return nullptr;
  }
  return request;
}

}  // namespace navo
