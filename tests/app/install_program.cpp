// The shared part of the install tests' setting.
#include "tests/app/install_program.h"

#include <filesystem>

#include "base/files.h"
#include "base/process.h"
#include "install/install.h"
#include "settings/config.h"
#include "tests/support/end_program.h"
#include "tests/support/eventually.h"
#include "tests/support/tcp_sink.h"
#include "tests/support/testenv.h"
#include "net/http.h"

namespace navo {
namespace {

// The program's files and page are looked at this often.
template <typename F>
bool waitUntil(F ready, std::chrono::seconds limit) {
  return eventually(ready, limit, std::chrono::milliseconds(50));
}

}  // namespace

void InstallProgram::SetUp() {
  usePrivateUser();
  (void)removeFile(openedFile());
  // Error boxes are written there instead; every program started inherits it.
  setTestEnv("NAVO_MESSAGE_LOG", file("messages.txt"));
  download_ = dir_.file(std::string("Downloads/navo-print") + exeSuffix());
  ASSERT_TRUE(makePrivateDirs(parentPath(download_)));
  ASSERT_TRUE(copyFile(NAVO_PRINT_EXE, download_));
  // A port that was free a moment ago.
  auto probe = TcpSink::start();
  ASSERT_TRUE(probe);
  port_ = (*probe)->port();
}

void InstallProgram::TearDown() { endProgramsAt(installedExePath()); }

int InstallProgram::run(const std::string& exe, const std::vector<std::string>& args) {
  auto child = startProcess(exe, args);
  if (!child) return -1;
  auto code = child->wait();
  return code ? *code : -1;
}

std::string InstallProgram::log() const {
  return readFile(joinPath(defaultDataDir(), "navo-print.log")).value_or("");
}

bool InstallProgram::waitForLog(const std::string& text, int times) const {
  auto count = [&] {
    const std::string l = log();
    int n = 0;
    for (auto at = l.find(text); at != std::string::npos; at = l.find(text, at + 1)) ++n;
    return n;
  };
  const bool seen = waitUntil([&] { return count() >= times; }, std::chrono::seconds(30));
  if (!seen) ADD_FAILURE() << "no \"" << text << "\" in the log:\n" << log();
  return seen;
}

Result<HttpResponse> InstallProgram::page(const std::string& method, const std::string& path) const {
  HttpRequest req;
  req.method = method;
  req.url = "http://127.0.0.1:" + std::to_string(port_) + path;
  // As the page itself sends it.
  if (method != "GET") {
    req.headers = {{"Origin", "http://127.0.0.1:" + std::to_string(port_)}};
    req.body = "";
  }
  req.timeout = std::chrono::seconds(5);
  return newHttpClient()->send(Context::background(), req);
}

bool InstallProgram::waitForServing() const {
  return waitUntil(
      [&] {
        auto r = page("GET", "/api/status");
        return r && r->status == 200;
      },
      std::chrono::seconds(30));
}

void InstallProgram::startAndQuit(const std::string& exe) {
  auto child = startProcess(exe, {"-background", "-port", std::to_string(port_)});
  ASSERT_TRUE(child);
  ASSERT_TRUE(waitForServing());
  // Answered only once the page is served, which comes after registering.
  askRunningToQuit(port_);
  auto code = child->wait();
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 0);
}

bool InstallProgram::waitForGone(const std::string& path) const {
  return waitUntil(
      [&] {
        std::error_code ec;
        return !std::filesystem::exists(std::filesystem::symlink_status(toPath(path), ec));
      },
      std::chrono::seconds(30));
}

// A newer build from elsewhere: the same program with bytes appended.
std::string InstallProgram::newerBuild() const {
  const std::string newer = file(std::string("Elsewhere/navo-print") + exeSuffix());
  const std::string bytes = readFile(download()).value_or("") + "newer build";
  // Written through copyFile so that it is executable on every system.
  if (!makePrivateDirs(parentPath(newer)) || !writePrivateFile(newer + ".x", bytes) ||
      !copyFile(newer + ".x", newer))
    ADD_FAILURE() << "can't write " << newer;
  return newer;
}

std::string InstallProgram::messages() const { return readFile(file("messages.txt")).value_or(""); }

std::string InstallProgram::opened() const { return readFile(openedFile()).value_or(""); }

bool InstallProgram::waitForOpened(const std::string& url) const {
  return waitUntil([&] { return opened().find(url) != std::string::npos; }, std::chrono::seconds(30));
}

}  // namespace navo
