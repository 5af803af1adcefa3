// Runs the built program file and checks its exit codes and files.
#include <gtest/gtest.h>

#include <thread>

#include "base/files.h"
#include "base/process.h"
#include "tests/support/testdir.h"

namespace navo {
namespace {

int run(const std::vector<std::string>& args) {
  auto child = startProcess(NAVO_PRINT_EXE, args);
  if (!child) return -1;
  auto code = child->wait();
  return code ? *code : -1;
}

TEST(Program, ExitCodes) {
  EXPECT_EQ(run({"-h"}), 0);
  EXPECT_EQ(run({"--help"}), 0);
  EXPECT_EQ(run({"-nonsense"}), 2);
  EXPECT_EQ(run({"-native-host"}), 2);
  EXPECT_EQ(run({"--port", "abc"}), 2);
}

TEST(Program, UnreadableSettingsEndWithCodeOneAndALogLine) {
  TestDir dir;
  const std::string config = dir.file("elsewhere/config.json");
  ASSERT_TRUE(makePrivateDirs(config));  // a folder cannot be read as the file
  EXPECT_EQ(run({"-config", config, "-background"}), 1);
  auto log = readFile(dir.file("elsewhere/navo-print.log"));
  ASSERT_TRUE(log);
  EXPECT_NE(log->find("reading config: "), std::string::npos) << *log;
}

TEST(Program, ConfigOptionPutsTheLogBesideTheFile) {
  TestDir dir;
  const std::string config = dir.file("other/config.json");
  auto child = startProcess(NAVO_PRINT_EXE, {"-config", config, "-background", "-port", "0"});
  ASSERT_TRUE(child);
  const std::string logPath = dir.file("other/navo-print.log");
  std::string log;
  for (int i = 0; i < 200 && log.find("starting") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (auto r = readFile(logPath)) log = *r;
  }
  ASSERT_TRUE(child->kill());
  (void)child->wait();
  EXPECT_NE(log.find("Navo Print 1.2.0 starting ("), std::string::npos) << log;
  EXPECT_NE(log.find(", data in " + dir.file("other") + ")"), std::string::npos) << log;
}

}  // namespace
}  // namespace navo
