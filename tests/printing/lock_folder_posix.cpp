// The lock files of this test program, and of the helpers it starts, go to
// a folder of its own rather than the user's real one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "printing/printlock.h"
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

// The folder is checked once and then trusted; one that vanished since (the
// runtime folder is emptied at logout) is made again, and the print is locked.
TEST(PrintLock, FolderRemovedBetweenPrintsIsMadeAgain) {
  TestDir dir;
  ScopedEnv env("XDG_RUNTIME_DIR", dir.path());
  const std::string folder = dir.file("navo-print");
  const auto print = [] { return withPrinterLock("folder-again", std::chrono::seconds(1), [] { return Result<>(); }); };
  ASSERT_TRUE(print());
  ASSERT_TRUE(std::filesystem::remove_all(folder));
  testing::internal::CaptureStderr();
  ASSERT_TRUE(print());
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.find("printer lock unavailable"), std::string::npos) << log;
  struct stat st{};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(std::filesystem::exists(folder + "/folder-again.lock"));
}

}  // namespace
}  // namespace navo
