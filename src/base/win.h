// The one way to include <windows.h>: lean, without min/max macros, for
// Windows 10 and later. Only *_windows.cpp files include it.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#endif
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace navo {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);
// A command line that CommandLineToArgvW splits back into exactly `program`
// and `args`.
std::wstring commandLine(const std::string& program, const std::vector<std::string>& args);
// The arguments after the program's name in a command line, split as
// CommandLineToArgvW splits them. Ours, so that a start does not load
// shell32 (and with it user32 and the desktop) only to read its arguments.
std::vector<std::wstring> commandLineArgs(std::wstring_view cmd);

// The system's message text for a Win32 error code, without a trailing line end.
std::string systemMessage(unsigned long code);

// The name of a named kernel object that belongs to one file or folder:
// `prefix` and a hash of the path, made full and with letter case folded
// like the file system's, so that two spellings of one path meet and each
// installed copy (and each test's private one) has its own.
std::wstring pathObjectName(std::wstring_view prefix, const std::string& path);

// Closes a kernel HANDLE when it goes out of scope.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE h) : h_(h) {}
  UniqueHandle(UniqueHandle&& o) noexcept : h_(o.release()) {}
  UniqueHandle& operator=(UniqueHandle&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  HANDLE get() const { return h_; }
  bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  HANDLE release() { HANDLE h = h_; h_ = nullptr; return h; }
  void reset(HANDLE h = nullptr) {
    if (valid()) CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_ = nullptr;
};

}  // namespace navo
