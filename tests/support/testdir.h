// A fresh temporary folder per test, removed afterwards.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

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
  ~TestDir() { removeTree(toPath(path_)); }
  const std::string& path() const { return path_; }
  std::string file(std::string_view rel) const { return fromPath(toPath(path_) / toPath(rel)); }

 private:
  // One pass, errors ignored. Not std::filesystem::remove_all: on Windows
  // (and under Wine) it never returns while a file in the tree is still
  // open, as a log file of the process-wide logger stays.
  static void removeTree(const std::filesystem::path& p) {
    std::error_code ec;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(p, ec))) {
      std::vector<std::filesystem::path> children;
      for (std::filesystem::directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec))
        children.push_back(it->path());
      for (const auto& c : children) removeTree(c);
    }
    // A read-only file can't be deleted on Windows.
    std::filesystem::permissions(p, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove(p, ec);
  }

  std::string path_;
};

}  // namespace navo
