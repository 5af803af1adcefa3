// Runs the built program file and checks its exit codes, its files and a
// scan's way from the watched folder to Navo Hub.
#include <gtest/gtest.h>

#include <thread>

#include "base/files.h"
#include "base/json.h"
#include "base/process.h"
#include "tests/support/agent_process.h"
#include "tests/support/held_writer.h"
#include "tests/support/testdir.h"
#include "tools/hubsim/hubsim.h"
#include "watch/watch.h"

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
  EXPECT_EQ(run({"-config", config, "-background", "-port", "0"}), 1);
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
  EXPECT_NE(log.find("Navo Print 1.2.0-dev starting ("), std::string::npos) << log;
  EXPECT_NE(log.find(", data in " + dir.file("other") + ")"), std::string::npos) << log;
}

// A scanner writes its file a page at a time and keeps it open a while
// before closing it; the paired agent sends it once, whole, files it, and
// its page shows it.
TEST(Program, AScanWrittenSlowlyArrivesOnceAndIsFiledUnderSent) {
  TestDir dir;
  HubSim hub;
  ASSERT_TRUE(hub.start());
  hub.acceptToken("program-token");
  AgentProcess agent(dir);
  ASSERT_TRUE(makePrivateDirs(parentPath(agent.configPath())));
  ASSERT_TRUE(writeFile(agent.configPath(),
                        format(R"({"base_url": "%s", "token": "program-token"})", hub.baseURL())));
  const std::string invoices = agent.invoices();
  agent.start();
  ASSERT_EQ(hub.waitForHellos(1, 60s).size(), 1u);
  // The watcher's first scan makes the folders.
  ASSERT_TRUE(eventually([&] { return pathExists(joinPath(invoices, "Failed")).value_or(false); }, 60s));

  const std::string scan = joinPath(invoices, "scan.pdf");
  auto writer = HeldWriter::create(scan);
  ASSERT_TRUE(writer) << writer.error().message();
  std::string bytes;
  for (int page = 0; page < 5; ++page) {
    std::string part(300000, static_cast<char>('a' + page));
    ASSERT_TRUE(writer->write(part));
    bytes += part;
    std::this_thread::sleep_for(1s);  // the scanner's pace
  }
  std::this_thread::sleep_for(4s);  // done, but still open: more than a scan and the settling time
  EXPECT_TRUE(hub.pieces().empty());
  writer->close();

  const auto files = hub.waitForFiles(1, 60s);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].name, "scan.pdf");
  EXPECT_TRUE(files[0].data == bytes);
  const std::string filed =
      joinPath(joinPath(joinPath(invoices, "Sent"), localMonth(std::chrono::system_clock::now())), "scan.pdf");
  ASSERT_TRUE(eventually([&] { return pathExists(filed).value_or(false); }, 60s));
  EXPECT_TRUE(readFile(filed).value() == bytes);
  EXPECT_FALSE(pathExists(scan).value());
  EXPECT_TRUE(eventually([&] {
    return agent.log().find(format("sent scan.pdf (1500000 bytes) as invoice file %d", files[0].id)) !=
           std::string::npos;
  })) << agent.log();

  // The page's status shows it.
  const json watch = parseJSON(agent.ask("GET", "/api/status").body).value_or(json())["watch"];
  EXPECT_EQ(watch["dir"], absolutePath(invoices));  // as the agent was told it
  EXPECT_EQ(watch["on"], true);
  EXPECT_EQ(watch["sent_today"], 1);
  EXPECT_EQ(watch["waiting"], 0);
  ASSERT_EQ(watch["files"].size(), 1u) << watch.dump();
  EXPECT_EQ(watch["files"][0]["name"], "scan.pdf");
  EXPECT_EQ(watch["files"][0]["ok"], true);
  EXPECT_FALSE(watch["files"][0].contains("note"));
  EXPECT_EQ(hub.files().size(), 1u);
  EXPECT_EQ(hub.pieces().size(), 2u);
}

}  // namespace
}  // namespace navo
