// Linux has no Authenticode facility: with a pin, the report and the update
// check both stop there.
#include <gtest/gtest.h>

#include "tests/support/testdir.h"
#include "tests/support/testenv.h"
#include "tests/update/update_program_test.h"

namespace navo {
namespace {

TEST(UpdateProgram, NoVerifierOnLinux) {
  TestDir data;
  ScopedEnv local("LOCALAPPDATA", data.path());
  PipeRun r = runProgram(NAVO_PRINT_TESTPIN_EXE, {"-update-check"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.output.ends_with("RESULT: disabled: verifying signatures isn't supported on this OS\n"))
      << r.output;
  r = runProgram(NAVO_PRINT_TESTPIN_EXE, {"-signer-info", NAVO_PRINT_TESTPIN_EXE});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.output, "verifying signatures isn't supported on this OS\n");
}

}  // namespace
}  // namespace navo
