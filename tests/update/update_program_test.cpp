// The one-shot modes of the built program: -signer-info and -update-check,
// their output and exit codes, with the shipped settings and the test pin.
#include <gtest/gtest.h>

#include "base/files.h"
#include "tests/support/pipe_process.h"
#include "tests/support/testdir.h"
#include "tests/support/testenv.h"
#include "tests/update/update_program_test.h"

namespace navo {

PipeRun runProgram(const std::string& exe, const std::vector<std::string>& args) {
  auto r = runWithPipes(buildPath(exe), args, "");
  EXPECT_TRUE(r) << r.error().message();
  return r ? *r : PipeRun{};
}

namespace {

// A build without a pinned EKU never updates, on any system.
TEST(UpdateProgram, TheShippedSettingsAreADevelopmentBuild) {
  TestDir data;
  ScopedEnv local("LOCALAPPDATA", data.path());
  const PipeRun r = runProgram(NAVO_PRINT_EXE, {"-update-check"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.output, "Navo Print 1.2.0, update manifest "
                      "https://updates.navo-print.invalid/navo-print/latest.json\n"
                      "RESULT: disabled: no pinned signer in this build (dev build)\n");
}

TEST(UpdateProgram, SignerInfoNeedsAFile) {
  TestDir dir;
  const std::string missing = dir.file("missing.exe");
  PipeRun r = runProgram(NAVO_PRINT_TESTPIN_EXE, {"-signer-info", missing, "-update-check"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.output.starts_with("No file at " + quote(missing) + " (")) << r.output;
  EXPECT_EQ(r.output.find("RESULT"), std::string::npos) << "only the signer report runs";
  r = runProgram(NAVO_PRINT_TESTPIN_EXE, {"-signer-info", dir.path()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.output, "No file at " + quote(dir.path()) + " (it is a folder)\n");
}

}  // namespace
}  // namespace navo
