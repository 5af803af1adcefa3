// The private user on Linux: XDG folders in the test's folder, and the page
// opener xdg-open found first on the PATH as the recorder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/files.h"
#include "base/process.h"
#include "nativehost/manifest.h"
#include "settings/config.h"
#include "tests/app/install_program.h"
#include "tests/support/testenv.h"

namespace navo {
namespace {

const char* const kBrowsers[] = {"google-chrome", "chromium", "microsoft-edge"};

std::string manifestIn(const std::string& browser) {
  return joinPath(joinPath(joinPath(getEnv("XDG_CONFIG_HOME"), browser), "NativeMessagingHosts"),
                  "com.navohub.print.json");
}

bool manifestRight(const std::string& browser) {
  auto text = readFile(manifestIn(browser));
  return text && *text == currentNativeHostManifest().value();
}

std::int64_t mtimeOf(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_mtim.tv_sec) : -1;
}

}  // namespace

void InstallProgram::usePrivateUser() {
  setTestEnv("LOCALAPPDATA", std::nullopt);
  setTestEnv("XDG_CONFIG_HOME", file("config"));
  setTestEnv("XDG_DATA_HOME", file("data-home"));
  setTestEnv("HOME", file("home"));
  setTestEnv("NAVO_OPENED", file("opened.txt"));
  ASSERT_TRUE(makePrivateDirs(file("bin")));
  ASSERT_EQ(::symlink(NAVO_RECORD_OPEN, file("bin/xdg-open").c_str()), 0);
  static const std::string path = getEnv("PATH");
  setTestEnv("PATH", file("bin") + ":" + path);
}

std::string InstallProgram::openedFile() const { return getEnv("NAVO_OPENED"); }

std::vector<std::string> InstallProgram::installedPathSpellings() const {
  const std::string link = file("link-to-navo-print");
  (void)::unlink(link.c_str());
  EXPECT_EQ(::symlink(installedExePath().c_str(), link.c_str()), 0);
  return {installedExePath(), link};
}

bool InstallProgram::hostRegistered() const {
  for (const char* b : kBrowsers)
    if (!manifestRight(b)) return false;
  return true;
}

void InstallProgram::ageRegistration() {
  stamps_.clear();
  for (const char* b : kBrowsers) {
    const std::string path = manifestIn(b);
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};  // 2001
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
    stamps_.push_back(mtimeOf(path));
  }
}

bool InstallProgram::registrationUntouched() const {
  std::vector<std::int64_t> now;
  for (const char* b : kBrowsers) now.push_back(mtimeOf(manifestIn(b)));
  return now == stamps_;
}

void InstallProgram::spoilRegistration() {
  ASSERT_TRUE(writePrivateFile(manifestIn("chromium"), "{\"name\": \"com.navohub.print\", \"path\": \"/elsewhere\"}"));
}

std::string InstallProgram::blockEdge() {
  const std::string edge = joinPath(getEnv("XDG_CONFIG_HOME"), "microsoft-edge");
  std::error_code ec;
  (void)removeFile(manifestIn("microsoft-edge"));
  std::filesystem::remove(toPath(joinPath(edge, "NativeMessagingHosts")), ec);
  std::filesystem::remove(toPath(edge), ec);
  EXPECT_TRUE(writePrivateFile(edge, "not a folder"));
  for (const char* b : {"google-chrome", "chromium"}) (void)removeFile(manifestIn(b));
  return joinPath(edge, "NativeMessagingHosts");
}

bool InstallProgram::chromeRegistered() const { return manifestRight("google-chrome"); }

bool InstallProgram::hostUnregistered() const {
  for (const char* b : kBrowsers)
    if (readFile(manifestIn(b))) return false;
  return true;
}

std::string InstallProgram::startEntries() const {
  auto entry = readFile(file("data-home/applications/navo-print.desktop"));
  if (!entry) return "";
  const auto at = entry->find("\nExec=");
  return at == std::string::npos ? "menu entry without Exec" : "menu " + entry->substr(at + 1, entry->find('\n', at + 1) - at - 1);
}

std::string InstallProgram::startEntriesOf(const std::string& exe) const { return "menu Exec=\"" + exe + "\""; }

}  // namespace navo
