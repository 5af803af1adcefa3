// UTF-8 <-> UTF-16 conversion, system error texts and object names for the
// Windows code.
#include "base/win.h"

#include <cstdint>
#include <cstdio>

namespace navo {

std::wstring widen(std::string_view s) {
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view s) {
  if (s.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

std::string systemMessage(unsigned long code) {
  wchar_t* buf = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text;
  if (n > 0 && buf) text = narrow(std::wstring_view(buf, n));
  if (buf) LocalFree(buf);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                           text.back() == '.'))
    text.pop_back();
  if (text.empty()) text = "Windows error " + std::to_string(code);
  return text;
}

namespace {

// 64-bit FNV-1a from the given start.
std::uint64_t fnv1a(std::string_view bytes, std::uint64_t sum) {
  for (const unsigned char c : bytes) {
    sum ^= c;
    sum *= 0x100000001b3;
  }
  return sum;
}

}  // namespace

std::wstring pathObjectName(std::wstring_view prefix, const std::string& path) {
  std::wstring full = widen(path);
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFullPathNameW(full.c_str(), static_cast<DWORD>(buf.size()), buf.data(), nullptr);
    if (n == 0) break;  // the path as given
    if (n < buf.size()) {
      full = buf.substr(0, n);
      break;
    }
    buf.resize(n);
  }
  // The extension host names its event with this at start, which therefore
  // loads neither user32 (for CharUpperBuffW) nor bcrypt (for SHA-256; under
  // Wine its first load costs 3-5 ms, it loads gnutls): kernel32's invariant
  // upper case, and two FNV-1a sums, since names need only that two folders
  // never meet by chance.
  LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, full.data(), static_cast<int>(full.size()), full.data(),
                static_cast<int>(full.size()), nullptr, nullptr, 0);
  const std::string bytes = narrow(full);
  char sum[33];
  std::snprintf(sum, sizeof sum, "%016llx%016llx", static_cast<unsigned long long>(fnv1a(bytes, 0xcbf29ce484222325)),
                static_cast<unsigned long long>(fnv1a(bytes, 0x6c62272e07bb0142)));
  return std::wstring(prefix) + widen(sum);
}

}  // namespace navo
