// The printer lock between two real processes: this test program and the
// helper program beside it, contending for one printer.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/files.h"
#include "base/process.h"
#include "printing/printlock.h"
#include "tests/support/eventually.h"
#include "tests/support/tcp_sink.h"
#include "tests/support/testdir.h"

namespace navo {
namespace {

using namespace std::chrono_literals;

std::string helperPath() { return joinPath(parentPath(selfPath()), NAVO_PRINT_LOCK_HELPER); }

// Waits for another process to write the file; a bound, not a measurement.
bool waitForFile(const std::string& path) {
  return eventually([&] { return readFile(path).has_value(); }, 30s);
}

class LockProcesses : public testing::Test {
 protected:
  void SetUp() override {
    auto s = TcpSink::start();
    ASSERT_TRUE(s) << s.error().message();
    sink = std::move(*s);
    printer = PrinterRef{"network", "", "127.0.0.1", sink->port()};
  }

  // Whatever a failed check left behind: no helper outlives its test.
  void TearDown() override {
    (void)writeFileAtomic(dir.file("release"), "");
    (void)holder.kill();
    (void)holder.wait();
  }

  // A helper holding the lock of `key` until release() or its end.
  void startHolder(const std::string& key) {
    auto c = startProcess(helperPath(), {"hold", key, dir.file("ready"), dir.file("release")});
    ASSERT_TRUE(c) << c.error().message();
    holder = std::move(*c);
    ASSERT_TRUE(waitForFile(dir.file("ready")));
  }
  void release() { ASSERT_TRUE(writeFileAtomic(dir.file("release"), "")); }

  // A helper printing `label` on `ref`, once it has begun.
  Child startPrinter(const std::string& name, const PrinterRef& ref, const std::string& wait,
                     const std::string& label) {
    auto c = startProcess(helperPath(), {"print", dir.file(name), wait, ref.Host,
                                         std::to_string(ref.Port), label});
    EXPECT_TRUE(c) << c.error().message();
    EXPECT_TRUE(waitForFile(dir.file(name) + ".started"));
    return c ? std::move(*c) : Child();
  }
  std::string result(const std::string& name) { return readFile(dir.file(name)).value_or("<none>"); }

  TestDir dir;
  Child holder;
  std::unique_ptr<TcpSink> sink;
  PrinterRef printer;
};

TEST_F(LockProcesses, SecondPrintWaitsForTheFirstThenGoes) {
  ASSERT_NO_FATAL_FAILURE(startHolder(printLockKey(printer)));
  Child second = startPrinter("second", printer, "default", "^XA^FDsecond^XZ");
  // Give the waiting print every chance to jump the lock.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(sink->connections(), 0u);
  release();
  EXPECT_EQ(second.wait().value_or(-1), 0);
  EXPECT_EQ(result("second"), "ok");
  EXPECT_EQ(holder.wait().value_or(-1), 0);
  EXPECT_EQ(sink->waitForPayloads(1, 20s), std::vector<std::string>{"^XA^FDsecond^XZ"});
}

TEST_F(LockProcesses, BusyPastTheWaitSendsNothing) {
  ASSERT_NO_FATAL_FAILURE(startHolder(printLockKey(printer)));
  Child second = startPrinter("second", printer, "300", "never");
  EXPECT_EQ(second.wait().value_or(-1), 1);
  EXPECT_EQ(result("second"), "the printer is busy with another label; try again");

  // Another printer is not held up.
  auto otherSink = TcpSink::start();
  ASSERT_TRUE(otherSink);
  const PrinterRef other{"network", "", "127.0.0.1", (*otherSink)->port()};
  Child third = startPrinter("third", other, "300", "other printer");
  EXPECT_EQ(third.wait().value_or(-1), 0);
  EXPECT_EQ(result("third"), "ok");
  release();
  EXPECT_EQ(holder.wait().value_or(-1), 0);
  EXPECT_EQ((*otherSink)->waitForPayloads(1, 20s), std::vector<std::string>{"other printer"});
  EXPECT_EQ(sink->connections(), 0u);
}

TEST_F(LockProcesses, HolderThatDiesDoesNotBlockTheNextPrint) {
  ASSERT_NO_FATAL_FAILURE(startHolder(printLockKey(printer)));
  Child second = startPrinter("second", printer, "default", "after the crash");
  ASSERT_TRUE(holder.kill());
  (void)holder.wait();
  EXPECT_EQ(second.wait().value_or(-1), 0);
  EXPECT_EQ(result("second"), "ok");
  EXPECT_EQ(sink->waitForPayloads(1, 20s), std::vector<std::string>{"after the crash"});
}

}  // namespace
}  // namespace navo
