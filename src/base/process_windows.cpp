// The process seam on Windows: wide command line and environment,
// GetComputerNameExW, CreateProcessW without a console window.
#include "base/process.h"
#include "base/win.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace navo {
namespace {

// Quotes one argument so that CommandLineToArgvW reads it back unchanged.
void appendQuoted(std::wstring& cmd, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    cmd += arg;
    return;
  }
  cmd += L'"';
  for (std::size_t i = 0;; ++i) {
    std::size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') { ++i; ++backslashes; }
    if (i == arg.size()) {
      cmd.append(backslashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      cmd.append(backslashes * 2 + 1, L'\\');
    } else {
      cmd.append(backslashes, L'\\');
    }
    cmd += arg[i];
  }
  cmd += L'"';
}

}  // namespace

std::wstring commandLine(const std::string& program, const std::vector<std::string>& args) {
  std::wstring cmd;
  appendQuoted(cmd, widen(program));
  for (const auto& a : args) {
    cmd += L' ';
    appendQuoted(cmd, widen(a));
  }
  return cmd;
}

namespace {

bool blankAt(std::wstring_view cmd, std::size_t i) { return i < cmd.size() && (cmd[i] == L' ' || cmd[i] == L'\t'); }

// One argument from cmd[i]: blanks end it outside quotes; 2n backslashes
// before a quote are n and the quote counts, 2n+1 are n and a literal quote;
// other backslashes are themselves. Counted quotes in a row go on from the
// state (1 inside quotes, 0 outside): every third is a literal quote and the
// count starts again, and the quotes are open after the run only when the
// count ends at 1.
std::wstring nextArg(std::wstring_view cmd, std::size_t& i) {
  std::wstring arg;
  int quotes = 0;
  std::size_t backslashes = 0;
  while (i < cmd.size() && (quotes != 0 || !blankAt(cmd, i))) {
    const wchar_t c = cmd[i++];
    if (c != L'"') {
      arg += c;
      backslashes = c == L'\\' ? backslashes + 1 : 0;
      continue;
    }
    arg.resize(arg.size() - backslashes / 2);
    if (backslashes % 2 == 0) {
      ++quotes;
    } else {
      arg.back() = L'"';
    }
    backslashes = 0;
    for (; i < cmd.size() && cmd[i] == L'"'; ++i) {
      if (++quotes == 3) {
        arg += L'"';
        quotes = 0;
      }
    }
    if (quotes == 2) quotes = 0;
  }
  return arg;
}

}  // namespace

std::vector<std::wstring> commandLineArgs(std::wstring_view cmd) {
  // The program's name ends at its closing quote, or at the first blank
  // when unquoted; backslashes mean nothing in it.
  std::size_t i = 0;
  if (!cmd.empty() && cmd[0] == L'"') {
    i = cmd.find(L'"', 1);
    i = i == std::wstring_view::npos ? cmd.size() : i + 1;
  } else {
    while (i < cmd.size() && !blankAt(cmd, i)) ++i;
  }
  std::vector<std::wstring> args;
  for (;;) {
    while (blankAt(cmd, i)) ++i;
    if (i >= cmd.size()) return args;
    args.push_back(nextArg(cmd, i));
  }
}

const char* osName() { return "windows"; }

const char* exeSuffix() { return ".exe"; }

std::string systemProgram(std::string_view name) {
  wchar_t buf[MAX_PATH];
  const UINT n = GetSystemDirectoryW(buf, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::string(name);
  return narrow(std::wstring_view(buf, n)) + "\\" + std::string(name) + ".exe";
}

std::string selfPath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) return narrow(std::wstring_view(buf.data(), n));
    buf.resize(buf.size() * 2);
  }
}

std::string getEnv(std::string_view name) {
  const std::wstring w = widen(name);
  const DWORD n = GetEnvironmentVariableW(w.c_str(), nullptr, 0);
  if (n == 0) return {};
  std::wstring buf(n, L'\0');
  const DWORD got = GetEnvironmentVariableW(w.c_str(), buf.data(), n);
  if (got == 0 || got >= n) return {};
  return narrow(std::wstring_view(buf.data(), got));
}

std::string homeDir() { return getEnv("USERPROFILE"); }

std::string hostName() {
  DWORD n = 0;
  GetComputerNameExW(ComputerNamePhysicalDnsHostname, nullptr, &n);
  if (n == 0) return {};
  std::wstring buf(n, L'\0');
  if (!GetComputerNameExW(ComputerNamePhysicalDnsHostname, buf.data(), &n)) return {};
  return narrow(std::wstring_view(buf.data(), n));
}

std::vector<std::string> programArgs(int, char**) {
  std::vector<std::string> out;
  for (const auto& a : commandLineArgs(GetCommandLineW())) out.push_back(narrow(a));
  return out;
}

void setBinaryStdio() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
}

Child::Child(Child&& o) noexcept : handle_(o.handle_.exchange(-1)) {}
Child& Child::operator=(Child&& o) noexcept {
  if (this != &o) {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_.load()));
    handle_ = o.handle_.exchange(-1);
  }
  return *this;
}
Child::~Child() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_.load()));
}

Result<int> Child::wait() {
  if (handle_ == -1) return fail("wait: no process");
  HANDLE h = reinterpret_cast<HANDLE>(handle_.load());
  if (WaitForSingleObject(h, INFINITE) == WAIT_FAILED) return failf("wait: %s", systemMessage(GetLastError()));
  DWORD code = 0;
  if (!GetExitCodeProcess(h, &code)) return failf("wait: %s", systemMessage(GetLastError()));
  return static_cast<int>(code);
}

Result<> Child::kill() {
  if (handle_ == -1) return fail("kill: no process");
  if (!TerminateProcess(reinterpret_cast<HANDLE>(handle_.load()), 137))
    return failf("kill: %s", systemMessage(GetLastError()));
  return {};
}

namespace {

// The folder part of a program path; empty for a bare name.
std::wstring folderOf(const std::wstring& program) {
  const std::size_t sep = program.find_last_of(L"\\/");
  if (sep == std::wstring::npos) return {};
  return program.substr(0, sep == 2 && program[1] == L':' ? 3 : sep);  // a drive root keeps its separator
}

// `ownFolder`: the program runs in its own folder, so that it never keeps
// the folder we were started from (a USB stick, Downloads) in use.
Result<PROCESS_INFORMATION> create(const std::string& program, const std::vector<std::string>& args,
                                   bool ownFolder) {
  std::wstring cmd = commandLine(program, args);
  const std::wstring cwd = ownFolder ? folderOf(widen(program)) : std::wstring();
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // No handle of ours goes along: a browser or an installer we start must
  // not hold our sockets, files or pipes open.
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      cwd.empty() ? nullptr : cwd.c_str(), &si, &pi))
    return failf("starting %s: %s", program, systemMessage(GetLastError()));
  CloseHandle(pi.hThread);
  return pi;
}

}  // namespace

Result<Child> startProcess(const std::string& program, const std::vector<std::string>& args) {
  const PROCESS_INFORMATION pi = TRY(create(program, args, false));
  Child c;
  c.handle_ = reinterpret_cast<std::intptr_t>(pi.hProcess);
  return c;
}

Result<> startDetached(const std::string& program, const std::vector<std::string>& args) {
  const PROCESS_INFORMATION pi = TRY(create(program, args, true));
  CloseHandle(pi.hProcess);
  return {};
}

}  // namespace navo
