// The process seam: who we are, our environment, and starting other programs.
//
// Texts are UTF-8 on both systems. On Windows the arguments come from the
// wide command line and environment values from the wide environment, so
// names outside the ANSI code page survive.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace navo {

// The operating system's short name as the program reports it: "windows"
// or "linux".
const char* osName();

// What a program file's name ends with: ".exe" on Windows, nothing on POSIX.
const char* exeSuffix();

// The running program file's absolute path; empty when it cannot be found.
std::string selfPath();

// The variable's value; empty when unset.
std::string getEnv(std::string_view name);

// The user's home folder: HOME on POSIX, USERPROFILE on Windows; may be empty.
std::string homeDir();

// The PC's DNS host name; empty when it cannot be read.
std::string hostName();

// The process's arguments after the program name, in UTF-8.
std::vector<std::string> programArgs(int argc, char** argv);

// Puts standard input and output in binary mode (Windows translates line
// ends otherwise; a no-op on POSIX).
void setBinaryStdio();

// A started program. Not waiting for it is fine: the handle is released and
// the program keeps running.
class Child {
 public:
  Child() = default;
  Child(Child&&) noexcept;
  Child& operator=(Child&&) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  // Waits for the end; the exit code, or an error.
  Result<int> wait();
  // Ends the program at once, as a crash would.
  Result<> kill();

 private:
  friend Result<Child> startProcess(const std::string&, const std::vector<std::string>&);
  // Atomic: a test may kill() while another thread waits.
  std::atomic<std::intptr_t> handle_{-1};
};

// A program that comes with the system, by its full path: in the System32
// folder on Windows, never found through the search path (which looks in
// the program's and the current folder first). On POSIX the name itself,
// found on the PATH.
std::string systemProgram(std::string_view name);

// Starts `program` (found on the PATH when it has no folder) with `args`,
// with no console window on Windows. The program inherits no handle or
// descriptor of ours; on POSIX it shares the standard streams.
Result<Child> startProcess(const std::string& program, const std::vector<std::string>& args);

// Starts `program` to outlive us and is done with it: no console window and
// no handle of ours inherited on Windows; on POSIX a session of its own with
// its standard streams on /dev/null, so neither a terminal's hang-up nor a
// reader of our output waits for it. A program named with its folder runs
// in that folder.
Result<> startDetached(const std::string& program, const std::vector<std::string>& args);

}  // namespace navo
