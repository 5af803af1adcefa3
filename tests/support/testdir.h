// A fresh temporary folder per test, removed afterwards.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

#include "base/files.h"

namespace navo {

class TestDir {
 public:
  TestDir() {
    static std::atomic<int> n{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = fromPath(std::filesystem::temp_directory_path() /
                     ("navo-test-" + std::to_string(stamp) + "-" + std::to_string(n++)));
    std::filesystem::create_directories(toPath(path_));
  }
  ~TestDir() {
    std::error_code ec;
    std::filesystem::remove_all(toPath(path_), ec);
  }
  const std::string& path() const { return path_; }
  std::string file(std::string_view rel) const { return fromPath(toPath(path_) / toPath(rel)); }

 private:
  std::string path_;
};

}  // namespace navo
