// Child processes over pipes on Windows: CreatePipe and CreateProcessW with
// redirected standard handles.
#include <algorithm>
#include <thread>

#include "base/win.h"
#include "tests/support/pipe_process.h"

namespace navo {
namespace {

// A pipe whose `child` end is inherited and whose other end is not.
Result<> makePipe(UniqueHandle& read, UniqueHandle& write) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE r = nullptr, w = nullptr;
  if (!CreatePipe(&r, &w, &sa, 0)) return failf("CreatePipe: %s", systemMessage(GetLastError()));
  read.reset(r);
  write.reset(w);
  return {};
}

}  // namespace

std::string buildPath(std::string_view path) {
  if (!path.empty() && path.front() == '/') return "Z:" + std::string(path);
  return std::string(path);
}

Result<PipeRun> runWithPipes(const std::string& program, const std::vector<std::string>& args,
                             std::string_view input, const PipeOptions& options) {
  const std::string& cwd = options.cwd;
  UniqueHandle inRead, inWrite, outRead, outWrite;
  TRY(makePipe(inRead, inWrite));
  TRY(makePipe(outRead, outWrite));
  SetHandleInformation(inWrite.get(), HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(outRead.get(), HANDLE_FLAG_INHERIT, 0);

  std::wstring cmd = commandLine(program, args);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = inRead.get();
  si.hStdOutput = outWrite.get();
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  const std::wstring wcwd = widen(cwd);
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                      cwd.empty() ? nullptr : wcwd.c_str(), &si, &pi))
    return failf("starting %s: %s", program, systemMessage(GetLastError()));
  UniqueHandle process(pi.hProcess);
  CloseHandle(pi.hThread);
  inRead.reset();
  outWrite.reset();
  if (options.closeOutput) outRead.reset();

  std::thread feeder([h = inWrite.release(), input, &options] {
    std::string_view rest = input;
    while (!rest.empty()) {
      DWORD put = 0;
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1 << 16));
      if (!WriteFile(h, rest.data(), want, &put, nullptr) || put == 0) break;
      rest.remove_prefix(put);
    }
    if (options.beforeClosingInput) options.beforeClosingInput();
    CloseHandle(h);
  });

  PipeRun run;
  char buf[65536];
  DWORD got = 0;
  while (outRead.valid() && ReadFile(outRead.get(), buf, sizeof buf, &got, nullptr) && got > 0)
    run.output.append(buf, got);
  feeder.join();

  WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 0;
  if (!GetExitCodeProcess(process.get(), &code)) return failf("GetExitCodeProcess: %s", systemMessage(GetLastError()));
  run.exitCode = static_cast<int>(code);
  return run;
}

}  // namespace navo
