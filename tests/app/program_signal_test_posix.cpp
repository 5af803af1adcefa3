// The agent on Linux stops on SIGTERM with its last log line.
#include <gtest/gtest.h>

#include "base/files.h"
#include "base/process.h"
#include "tests/support/testdir.h"

namespace navo {
namespace {

TEST(ProgramPosix, TermSignalStopsCleanly) {
  TestDir dir;
  const std::string config = dir.file("config.json");
  const std::string log = dir.file("navo-print.log");
  const std::string script =
      "\"$0\" -config \"$1\" -background -port 0 & p=$!; "
      "n=0; until grep -q starting \"$2\" 2>/dev/null; do sleep 0.05; n=$((n+1)); [ $n -gt 400 ] && break; done; "
      "kill -TERM $p; wait $p";
  auto child = startProcess("/bin/sh", {"-c", script, NAVO_PRINT_EXE, config, log});
  ASSERT_TRUE(child);
  EXPECT_EQ(child->wait().value_or(-1), 0);
  const std::string text = readFile(log).value_or("");
  ASSERT_GE(text.size(), 21u);
  EXPECT_EQ(text.substr(text.size() - 21), " Navo Print stopping\n") << text;
}

}  // namespace
}  // namespace navo
