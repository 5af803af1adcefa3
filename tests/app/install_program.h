// The setting of the install tests: a private user (data folder, config
// folders, and on Windows the prefix's own registry), the built program
// copied into a download folder, a free local port, and a stand-in for the
// desktop's page opener that records what it was asked to open.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "net/http.h"
#include "tests/support/testdir.h"

namespace navo {

class InstallProgram : public ::testing::Test {
 protected:
  void SetUp() override;
  // Ends any installed copy the test left running.
  void TearDown() override;

  std::string download() const { return download_; }
  int port() const { return port_; }
  std::string file(std::string_view rel) const { return dir_.file(rel); }

  // Runs a program to its end; its exit code, or -1.
  int run(const std::string& exe, const std::vector<std::string>& args);
  // The agent log of the data folder.
  std::string log() const;
  // Until the log holds `text` at least `times` times.
  bool waitForLog(const std::string& text, int times = 1) const;
  // A request to the local page on port(), as the page sends it.
  Result<HttpResponse> page(const std::string& method, const std::string& path) const;
  // Until a copy serves the local page on port() (so it has registered, too).
  bool waitForServing() const;
  // The error boxes shown so far, one per line.
  std::string messages() const;
  // Every address opened so far, one per line.
  std::string opened() const;
  bool waitForOpened(const std::string& url) const;
  // Until nothing is at `path` any more.
  bool waitForGone(const std::string& path) const;
  // The installed program file as the system lets one name it: as it is,
  // and in other spellings of the same file.
  std::vector<std::string> installedPathSpellings() const;

  // What the Start menu (and on Windows Apps & features) holds of the
  // program, as one text; empty when nothing.
  std::string startEntries() const;
  // That text for an installed copy at `exe`.
  std::string startEntriesOf(const std::string& exe) const;
  // A newer build in another folder: the program with bytes appended.
  std::string newerBuild() const;

  // Starts the program file in the background on port(), waits until it
  // serves, asks it to quit and waits for its end.
  void startAndQuit(const std::string& exe);

  // The extension host's registration as the browsers read it (per system).
  bool hostRegistered() const;
  // Backdates what registration wrote and notes its write times.
  void ageRegistration();
  bool registrationUntouched() const;
  // A manifest edited by hand, a key (Windows) pointing elsewhere.
  void spoilRegistration();
  // Makes registering with Edge fail; returns the place an error names.
  std::string blockEdge();
  bool chromeRegistered() const;
  // No trace of the registration is left.
  bool hostUnregistered() const;

 private:
  // The per-system parts of the private user and the page recorder.
  void usePrivateUser();
  std::string openedFile() const;

  TestDir dir_;
  std::string download_;
  int port_ = 0;
  std::vector<std::int64_t> stamps_;
};

}  // namespace navo
