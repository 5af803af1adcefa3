// The updater against a racer that replaces the download the moment a
// writer is allowed: the racer's program never starts, and the genuine
// update still goes ahead. The real verifier checks the test-signed next
// release (1.2.1); the launch starts it as -signer-info of itself, which
// ends at once (0: the pin accepts it) while the check still holds it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "base/crypto.h"
#include "base/files.h"
#include "base/process.h"
#include "test_pki.h"
#include "tests/support/eventually.h"
#include "tests/support/testdir.h"
#include "tests/support/testenv.h"
#include "tests/update/update_host.h"
#include "update/authenticode.h"
#include "update/update.h"

namespace navo {
namespace {

constexpr int kTries = 20;
constexpr int kEvilCode = 42;

TEST(UpdateSwap, TheRacersProgramNeverStarts) {
  trustTestRoot();
  UpdateHost host(NAVO_SIGNED_DIR);
  ASSERT_TRUE(host.ok()) << host.error();
  const std::string next = readFile(buildPath(NAVO_SIGNED_DIR "/next.exe")).value_or("");
  ASSERT_FALSE(next.empty());
  TestDir dir;
  ASSERT_TRUE(writePrivateFile(dir.file("latest.json"), R"({"version": "1.2.1", "url": ")" +
                                                            host.url("/next.exe") + R"(", "sha256": ")" +
                                                            hexLower(sha256(next)) + R"("})"));
  UpdateHost manifests(dir.path());
  ASSERT_TRUE(manifests.ok()) << manifests.error();

  updater u;
  u.manifestURL = manifests.url("/latest.json");
  u.pin = testPki::pin();
  u.current = "1.2.0";
  u.dir = dir.file("update");
  u.client = httpsOnlyClient();
  u.verifier = platformVerifier();
  u.paired = [] { return false; };
  std::optional<int> startedCode;
  u.launch = [&](const std::string& path) -> Result<> {
    auto child = startProcess(path, {"-signer-info", path});
    if (!child) return fail(child.error());
    startedCode = TRY(child->wait());
    return {};
  };

  int launched = 0, caughtByHash = 0, swapped = 0;
  for (int i = 0; i < kTries; ++i) {
    SCOPED_TRACE("try " + std::to_string(i + 1));
    startedCode.reset();
    const std::string ready = dir.file("ready-" + std::to_string(i));
    ASSERT_TRUE(makePrivateDirs(u.dir));
    auto racer = startProcess(buildPath(NAVO_SWAP_RACER_EXE), {u.dir, buildPath(NAVO_SWAP_EVIL_EXE), ready});
    ASSERT_TRUE(racer) << racer.error().message();
    ASSERT_TRUE(eventually([&] { return pathExists(ready).value_or(false); }, std::chrono::seconds(10),
                           std::chrono::milliseconds(10)));
    const checkResult r = u.checkOnce(Context::background());
    (void)racer->kill();
    // 0: it replaced a file by itself (before the hold, or after the start).
    if (racer->wait().value_or(-1) == 0) ++swapped;
    ASSERT_NE(startedCode, std::optional<int>(kEvilCode)) << "the racer's program ran as the update";
    if (r.outcome == "launched") {
      ++launched;
      EXPECT_EQ(startedCode, std::optional<int>(0));
    } else {
      // A swap before the file was held: its hash is not the manifest's.
      ASSERT_EQ(r.outcome, "refused") << (r.err ? r.err->message() : "");
      ASSERT_TRUE(r.err && r.err->is(errSHA256Mismatch())) << r.err->message();
      ++caughtByHash;
    }
  }
  std::printf("%d tries: %d launched the genuine file, %d swaps caught by the hash; the racer replaced a file %d times\n",
              kTries, launched, caughtByHash, swapped);
  EXPECT_GT(launched, 0);
}

}  // namespace
}  // namespace navo
