// A file held open for writing the way a scanner's program holds a scan it
// is still writing: on Windows without sharing write access with others.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace navo {

class HeldWriter {
 public:
  // Creates or truncates the file and keeps it open.
  static Result<HeldWriter> create(const std::string& path);
  HeldWriter(HeldWriter&& o) noexcept : handle_(o.handle_) { o.handle_ = -1; }
  HeldWriter& operator=(HeldWriter&&) = delete;
  HeldWriter(const HeldWriter&) = delete;
  ~HeldWriter() { close(); }

  Result<> write(std::string_view bytes);
  void close();

 private:
  HeldWriter() = default;
  std::intptr_t handle_ = -1;
};

// Whether the file can be opened for writing by this process. Under Wine
// run as root a read-only file can (Wine leaves the check to the host, and
// root passes it), where Windows refuses it.
bool opensForWriting(const std::string& path);

}  // namespace navo
