#include "install/install.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "base/files.h"
#include "base/process.h"
#include "base/version.h"
#include "nativehost/manifest.h"
#include "ui/web.h"
#include "settings/logging.h"
#include "tests/install/run_at_login.h"
#include "tests/support/eventually.h"
#include "tests/support/private_user.h"

namespace navo {
namespace {

bool exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(toPath(path), ec));
}

bool waitUntilGone(const std::string& path, std::chrono::seconds limit) {
  return eventually([&] { return !exists(path); }, limit, std::chrono::milliseconds(50));
}

std::string listing(const std::string& dir) {
  std::string out;
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(toPath(dir), ec), end; !ec && it != end; it.increment(ec))
    out += fromPath(it->path()) + " ";
  return out.empty() ? "(empty)" : out;
}

TEST_F(PrivateUser, CopyFileReplacesTheTargetThroughNew) {
  const std::string src = file("src.bin"), dst = file("dir/navo-print.exe");
  const std::string bytes = std::string("MZ\0\x01", 4) + std::string(200000, 'x');
  ASSERT_TRUE(writePrivateFile(src, bytes));
  ASSERT_TRUE(makePrivateDirs(file("dir")));
  ASSERT_TRUE(writePrivateFile(dst, "old version"));
  ASSERT_TRUE(writePrivateFile(dst + ".new", std::string(300000, 'L')));  // a leftover, longer
  ASSERT_TRUE(copyFile(src, dst));
  EXPECT_EQ(readFile(dst).value(), bytes);
  EXPECT_FALSE(exists(dst + ".new"));

  auto missing = copyFile(file("nothing"), dst);
  EXPECT_FALSE(missing);
  EXPECT_EQ(readFile(dst).value(), bytes);
}

TEST_F(PrivateUser, PathsCompareAsTheSystemDoes) {
  const std::string exe = file("Local/NavoPrint/navo-print.exe");
  ASSERT_TRUE(makePrivateDirs(parentPath(exe)));
  ASSERT_TRUE(writePrivateFile(exe, "x"));
  EXPECT_TRUE(samePath(resolvedPath(exe), resolvedPath(joinPath(file("Local/NavoPrint/../NavoPrint"), "navo-print.exe"))));
  EXPECT_FALSE(samePath(resolvedPath(exe), resolvedPath(file("Local/NavoPrint/other.exe"))));
  // A file that does not exist yet still compares by its cleaned path.
  EXPECT_TRUE(samePath(resolvedPath(file("a/./b")), resolvedPath(file("a/b"))));
  EXPECT_FALSE(isInstalledCopy());  // the test program is not the installed file
}

// A stand-in for a running copy: answers the quit request with `status`
// and then frees its port.
struct RunningCopy {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  std::mutex mu;
  std::string seen;
  std::thread stopper;
  std::once_flag stopped;

  explicit RunningCopy(int status) {
    server.Post("/quit", [this, status](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mu);
        seen = req.method + " " + req.path + " host=" + req.get_header_value("Host") +
               " marker=" + req.get_header_value("X-NavoPrint") + " body=" + req.body;
      }
      res.status = status;
      std::lock_guard lock(mu);
      stopper = std::thread([this] { stopOnce(); });
    });
    server.set_keep_alive_max_count(1);  // a kept-alive client would hold the worker at the end
    port = server.bind_to_any_port("127.0.0.1");
    // Bound and listening already: connections wait in the backlog.
    thread = std::thread([this] { server.listen_after_bind(); });
  }
  // httplib's stop() may run only once: the reply's stopper and the end of
  // the test would otherwise race inside it.
  void stopOnce() {
    std::call_once(stopped, [this] { server.stop(); });
  }
  ~RunningCopy() {
    stopOnce();
    thread.join();  // the handler, and so the stopper's start, is over
    std::lock_guard lock(mu);
    if (stopper.joinable()) stopper.join();
  }
};

TEST(AskRunningToQuit, SendsTheQuitRequestAndWaitsForThePort) {
  for (int status : {200, 500}) {  // an error status still means a copy was there
    RunningCopy copy(status);
    askRunningToQuit(copy.port);
    EXPECT_FALSE(portInUse(copy.port)) << status;
    std::lock_guard lock(copy.mu);
    EXPECT_EQ(copy.seen, "POST /quit host=127.0.0.1:" + std::to_string(copy.port) + " marker=" + kQuitMarker +
                             " body=");
  }
}

TEST_F(PrivateUser, RunAtLoginNamesTheQuotedPathWithBackground) {
  const std::string exe = joinPath(file("My Programs"), std::string("navo-print") + exeSuffix());
  ASSERT_TRUE(setRunAtLogin(exe));
  ASSERT_TRUE(setRunAtLogin(exe));  // twice is one entry
  EXPECT_EQ(runAtLoginCommand(), "\"" + exe + "\" --background");
}

TEST_F(PrivateUser, UninstallOfTheOwnFolderRemovesEverythingAfterAWhile) {
  const std::string data = defaultDataDir();
  ASSERT_TRUE(writePrivateFile(installedExePath(), "program"));
  ASSERT_TRUE(writePrivateFile(joinPath(data, "config.json"), "{}"));
  ASSERT_TRUE(makePrivateDirs(joinPath(data, "update")));
  ASSERT_TRUE(writePrivateFile(joinPath(data, "update/navo-print-1.3.0-x.exe"), "new"));
  ASSERT_TRUE(setRunAtLogin(installedExePath()));
  ASSERT_TRUE(registerNativeHost());

  ASSERT_TRUE(uninstall(data));
  EXPECT_EQ(runAtLoginCommand(), "");
  EXPECT_FALSE(exists(nativeHostManifestPath()));
  EXPECT_FALSE(exists(joinPath(data, "config.json")));
  EXPECT_TRUE(exists(installedExePath()));  // until the program has had time to end
  EXPECT_TRUE(waitUntilGone(data, std::chrono::seconds(20))) << "left: " << listing(data);
}

TEST_F(PrivateUser, UninstallElsewhereRemovesOnlyOurFilesAndIsQuiet) {
  const std::string log = file("test.log");
  setupLogging(log);
  const std::string dir = file("shared");
  const char* ours[] = {"config.json", "config.json.tmp", "navo-print.log", "navo-print.log.1", "native-host.log",
                        "native-host.log.1", "update/navo-print-1.3.0-abc123.exe"};
  const char* theirs[] = {"notes.txt", "update/readme.txt", "navo-print.exe", "config.json.bak"};
  ASSERT_TRUE(makePrivateDirs(joinPath(dir, "update")));
  for (const char* f : ours) ASSERT_TRUE(writePrivateFile(joinPath(dir, f), "x"));
  for (const char* f : theirs) ASSERT_TRUE(writePrivateFile(joinPath(dir, f), "x"));

  ASSERT_TRUE(uninstall(dir));
  for (const char* f : ours) EXPECT_FALSE(exists(joinPath(dir, f))) << f;
  for (const char* f : theirs) EXPECT_TRUE(exists(joinPath(dir, f))) << f;
  // Nothing was registered: no step has anything to say.
  auto lines = readFile(log);
  EXPECT_EQ(lines ? *lines : "", "");
}

}  // namespace
}  // namespace navo
