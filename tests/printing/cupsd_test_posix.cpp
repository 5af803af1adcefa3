// Printing through a real CUPS scheduler: a private cupsd that the test
// starts on a port and in a folder of its own, with a raw socket:// queue
// to the stand-in label printer. Skipped where cupsd can't run (not
// installed, or not root: it must switch to the lp user for its backends).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "base/files.h"
#include "base/process.h"
#include "base/text.h"
#include "printing/print.h"
#include "tests/support/eventually.h"
#include "tests/support/sink_socket.h"
#include "tests/support/tcp_sink.h"
#include "tests/support/testdir.h"

namespace navo {
namespace {

using namespace std::chrono_literals;

const char* const cupsd = "/usr/sbin/cupsd";

class PrivateCups : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access(cupsd, X_OK) != 0) GTEST_SKIP() << "cupsd is not installed (Debian package cups)";
    if (::geteuid() != 0) GTEST_SKIP() << "cupsd needs root to run its backends as lp";
    // The backends run as lp and read the spooled label from the folder.
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0711), 0);
    const std::string d = dir_.path();
    for (const char* sub : {"etc", "spool", "cache", "state", "log", "tmp"})
      std::filesystem::create_directories(toPath(dir_.file(sub)));
    auto port = sinksock::listenLoopback(0);
    ASSERT_TRUE(port);
    const int listen = sinksock::localPort(*port);
    sinksock::closeSocket(*port);
    socket_ = dir_.file("cups.sock");
    write("etc/cupsd.conf", format("Listen 127.0.0.1:%d\nListen %s\nBrowsing No\nBrowseLocalProtocols none\n"
                                   "WebInterface No\nLogLevel warn\n"
                                   "<Location />\n  Order allow,deny\n  Allow 127.0.0.1\n</Location>\n"
                                   "<Location /admin>\n  Order allow,deny\n  Allow 127.0.0.1\n</Location>\n"
                                   "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n",
                                   listen, socket_));
    write("etc/cups-files.conf",
          format("ServerRoot %s/etc\nServerBin /usr/lib/cups\nStateDir %s/state\nCacheDir %s/cache\n"
                 "RequestRoot %s/spool\nTempDir %s/tmp\nAccessLog %s/log/access_log\n"
                 "ErrorLog %s/log/error_log\nPageLog %s/log/page_log\nSystemGroup root\nUser lp\nGroup lp\n"
                 "FileDevice No\nSandboxing Relaxed\n",
                 d, d, d, d, d, d, d, d));
    auto child = startProcess(cupsd, {"-f", "-c", dir_.file("etc/cupsd.conf"), "-s", dir_.file("etc/cups-files.conf")});
    ASSERT_TRUE(child) << child.error().message();
    cupsd_ = std::move(*child);
    started_ = true;
    ASSERT_TRUE(eventually([&] { return run("lpstat -h " + socket_ + " -r | grep -q 'is running'") == 0; }, 20s,
                           100ms))
        << log();
    // libcups reads the scheduler's address once, at its first call.
    ::setenv("CUPS_SERVER", socket_.c_str(), 1);
  }

  void TearDown() override {
    if (started_) {
      (void)cupsd_.kill();
      (void)cupsd_.wait();
    }
  }

  void write(const char* rel, const std::string& text) { std::ofstream(toPath(dir_.file(rel))) << text; }
  int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }
  std::string log() { return readFile(dir_.file("log/error_log")).value_or(""); }

  TestDir dir_;
  std::string socket_;
  Child cupsd_;
  bool started_ = false;
};

TEST_F(PrivateCups, ARawQueueToTheSinkAndAStoppedQueue) {
  auto sink = TcpSink::start();
  ASSERT_TRUE(sink);
  ASSERT_EQ(run(format("lpadmin -h %s -p Zebra -E -v socket://127.0.0.1:%d -m raw", socket_, (*sink)->port())), 0)
      << log();

  // Followed to completed: by the time it returns, the label has arrived.
  const std::string label = "^XA^CI28^FDÖl wechseln^FS^XZ\r\n";
  auto printed = printSystem("Zebra", label);
  ASSERT_TRUE(printed) << printed.error().message() << log();
  EXPECT_EQ(printed->condition, PrinterCondition::ready);
  EXPECT_EQ((*sink)->payloads(), std::vector<std::string>{label});

  // A stopped queue gets no job; started again, it prints.
  ASSERT_EQ(run("cupsdisable -h " + socket_ + " Zebra"), 0);
  auto refused = printSystem("Zebra", "^XA^FDheld^FS^XZ");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "printer \"Zebra\" is paused");
  EXPECT_EQ(queryPrinterState(Context::background(), PrinterRef{"system", "Zebra", "", 0})->state.condition,
            PrinterCondition::paused);
  ASSERT_EQ(run("cupsenable -h " + socket_ + " Zebra"), 0);
  ASSERT_TRUE(printSystem("Zebra", "^XA^FDagain^FS^XZ"));
  EXPECT_EQ((*sink)->payloads(), (std::vector<std::string>{label, "^XA^FDagain^FS^XZ"}));
}

}  // namespace
}  // namespace navo
