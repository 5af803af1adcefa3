// The lock files of this test program, and of the helpers it starts, go to
// a folder of its own rather than the user's real one.
#include <gtest/gtest.h>

#include "tests/support/testdir.h"
#include "tests/support/testenv.h"

namespace navo {
namespace {

class OwnLockFolder : public testing::Environment {
 public:
  void SetUp() override { env_ = std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", dir_.path()); }
  void TearDown() override { env_.reset(); }

 private:
  TestDir dir_;
  std::unique_ptr<ScopedEnv> env_;
};

[[maybe_unused]] testing::Environment* const ownLockFolder =
    testing::AddGlobalTestEnvironment(new OwnLockFolder);

}  // namespace
}  // namespace navo
