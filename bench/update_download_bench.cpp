// The updater's download of one file from the https test host: the time to
// fetch and write it, then hash it through the handle that holds it, and the resident memory it took above the idle
// process (Linux: VmHWM after a reset through /proc/self/clear_refs).
//   update_download_bench WARMUP_URL WARMUP_SHA URL SHA DIR
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "base/files.h"
#include "tests/support/proc_status.h"
#include "update/update.h"

int main(int argc, char** argv) {
  using namespace navo;
  if (argc != 6) {
    std::fprintf(stderr, "usage: update_download_bench WARMUP_URL WARMUP_SHA URL SHA DIR\n");
    return 2;
  }
  updater u;
  u.current = "1.2.0";
  u.dir = argv[5];
  u.client = httpsOnlyClient();
  // The first request loads libcurl and OpenSSL: part of an idle agent's
  // cost, not of the download's.
  auto warm = u.download(Context::background(), {"0.0.1", argv[1], argv[2]});
  if (!warm) {
    std::fprintf(stderr, "warm-up: %s\n", warm.error().message().c_str());
    return 1;
  }
  const std::string warmPath = warm->path();
  warm->close();
  (void)removeFile(warmPath);
  std::ofstream("/proc/self/clear_refs") << "5";  // restart the high-water mark
  const long idle = statusKiB("VmRSS:");

  const auto start = std::chrono::steady_clock::now();
  auto held = u.download(Context::background(), {"9.9.9", argv[3], argv[4]});
  const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const long peak = statusKiB("VmHWM:");
  if (!held) {
    std::fprintf(stderr, "download: %s\n", held.error().message().c_str());
    return 1;
  }
  const std::string path = held->path();
  held->close();
  (void)removeFile(path);
  std::printf("%.1f %ld %ld\n", ms, idle, peak);
  return 0;
}
