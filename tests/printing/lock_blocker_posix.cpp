// The lock folder made unusable: a plain file where the folder should be.
#include "tests/printing/lock_blocker.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "tests/support/testdir.h"
#include "tests/support/testenv.h"

namespace navo {

struct LockBlocker::State {
  TestDir dir;
  ScopedEnv env{"XDG_RUNTIME_DIR", dir.path()};
};

LockBlocker::LockBlocker(const std::string&) : state_(std::make_unique<State>()) {
  EXPECT_TRUE(writePrivateFile(state_->dir.file("navo-print"), "not a folder"));
}

LockBlocker::~LockBlocker() = default;

}  // namespace navo
