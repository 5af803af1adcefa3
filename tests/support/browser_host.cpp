// A held extension host: runWithPipes on a task of its own, whose input
// stays open until the release.
#include "tests/support/browser_host.h"

#include <chrono>

#include "tests/nativehost/memory_streams.h"

namespace navo {

BrowserHost::BrowserHost(const std::string& exe, const std::string& origin) {
  std::shared_future<void> released = released_.get_future().share();
  run_ = std::async(std::launch::async, [exe, origin, released] {
    PipeOptions options;
    // Bounded: a test that fails before letting go still ends.
    options.beforeClosingInput = [released] { (void)released.wait_for(std::chrono::seconds(120)); };
    return runWithPipes(exe, {origin}, frame(R"({"type":"status","id":1})"), options);
  });
}

BrowserHost::~BrowserHost() { (void)finish(); }

void BrowserHost::release() {
  if (releasedOnce_) return;
  releasedOnce_ = true;
  released_.set_value();
}

Result<PipeRun> BrowserHost::finish() {
  release();
  if (!run_.valid()) return fail("already finished");
  return run_.get();
}

}  // namespace navo
