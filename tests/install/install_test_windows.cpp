#include <gtest/gtest.h>

#include "base/files.h"
#include "install/install.h"
#include "tests/support/private_user.h"

namespace navo {
namespace {

TEST_F(PrivateUser, LetterCaseDoesNotCount) {
  const std::string exe = installedExePath();
  ASSERT_TRUE(writePrivateFile(exe, "x"));
  std::string upper = exe;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(samePath(resolvedPath(upper), resolvedPath(exe)));
  EXPECT_TRUE(samePath(resolvedPath(upper), resolvedPath(joinPath(parentPath(exe), "NAVO-PRINT.EXE"))));
}

}  // namespace
}  // namespace navo
