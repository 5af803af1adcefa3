// The mutex name taken by an object of another kind, so CreateMutexW fails.
#include "tests/printing/lock_blocker.h"

#include <gtest/gtest.h>

#include "base/win.h"

namespace navo {

struct LockBlocker::State {
  UniqueHandle event;
};

LockBlocker::LockBlocker(const std::string& key) : state_(std::make_unique<State>()) {
  const std::wstring name = widen("Local\\NavoPrint-printer-" + key);
  state_->event.reset(CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
  EXPECT_TRUE(state_->event.valid());
}

LockBlocker::~LockBlocker() = default;

}  // namespace navo
