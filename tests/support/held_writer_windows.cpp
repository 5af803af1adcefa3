// A held writer on Windows: write access shared with readers only, as
// scanning programs open the files they write.
#include "base/win.h"
#include "tests/support/held_writer.h"

namespace navo {

Result<HeldWriter> HeldWriter::create(const std::string& path) {
  HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return failf("open %s: %s", path, systemMessage(GetLastError()));
  HeldWriter w;
  w.handle_ = reinterpret_cast<std::intptr_t>(h);
  return w;
}

Result<> HeldWriter::write(std::string_view bytes) {
  DWORD n = 0;
  if (!WriteFile(reinterpret_cast<HANDLE>(handle_), bytes.data(), static_cast<DWORD>(bytes.size()), &n,
                 nullptr) ||
      n != bytes.size())
    return failf("write: %s", systemMessage(GetLastError()));
  return {};
}

bool opensForWriting(const std::string& path) {
  UniqueHandle h(CreateFileW(widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return h.valid();
}

void HeldWriter::close() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
}

}  // namespace navo
