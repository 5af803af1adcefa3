// The updater against a racer that replaces the download the moment a
// writer is allowed: the racer's program never starts, and the genuine
// update still goes ahead. The real verifier checks the test-signed next
// release (1.2.1); the launch starts it as -signer-info of itself, which
// ends at once (0: the pin accepts it) while the check still holds it.
#include "base/win.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "base/crypto.h"
#include "base/files.h"
#include "base/process.h"
#include "test_pki.h"
#include "tests/support/eventually.h"
#include "tests/support/testdir.h"
#include "tests/support/pipe_process.h"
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
  // This test's own manifest, beside the files that the other update tests serve.
  const std::string manifests = buildPath(NAVO_SIGNED_DIR "/swap");
  ASSERT_TRUE(makePrivateDirs(manifests));
  ASSERT_TRUE(writePrivateFile(joinPath(manifests, "latest.json"),
                               R"({"version": "1.2.1", "url": ")" + host.url("/next.exe") + R"(", "sha256": ")" +
                                   hexLower(sha256(next)) + R"("})"));
  TestDir dir;

  updater u;
  u.manifestURL = host.url("/swap/latest.json");
  u.pin = testPki::pin();
  u.current = "1.2.0";
  u.dir = dir.file("update");
  u.client = httpsOnlyClient();
  u.verifier = platformVerifier();
  u.paired = [] { return false; };
  // Set by the racer after each try; named for this run alone.
  const std::wstring eventName = L"navo-swap-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                 std::to_wstring(GetTickCount64());
  UniqueHandle tried(CreateEventW(nullptr, FALSE, FALSE, eventName.c_str()));
  ASSERT_TRUE(tried.valid());
  std::optional<int> startedCode;
  u.launch = [&](const std::string& path) -> Result<> {
    // Every check has passed: the racer gets at least one try (the second
    // signal comes from a try begun after the first) before the start.
    for (int i = 0; i < 2; ++i) WaitForSingleObject(tried.get(), 10000);
    auto child = startProcess(path, {"-signer-info", path});
    if (!child) return fail(child.error());
    startedCode = TRY(child->wait());
    return {};
  };

  int launched = 0, caughtByHash = 0;
  for (int i = 0; i < kTries; ++i) {
    SCOPED_TRACE("try " + std::to_string(i + 1));
    startedCode.reset();
    const std::string ready = dir.file("ready-" + std::to_string(i));
    // The last try's download goes first: the racer must find only this one's.
    ASSERT_TRUE(makePrivateDirs(u.dir));
    u.cleanOld();
    auto racer = startProcess(buildPath(NAVO_SWAP_RACER_EXE), {u.dir, buildPath(NAVO_SWAP_EVIL_EXE), ready, narrow(eventName)});
    ASSERT_TRUE(racer) << racer.error().message();
    ASSERT_TRUE(eventually([&] { return pathExists(ready).value_or(false); }, std::chrono::seconds(10),
                           std::chrono::milliseconds(10)));
    const checkResult r = u.checkOnce(Context::background());
    (void)racer->kill();
    (void)racer->wait();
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
  std::printf("%d tries: %d launched the genuine file, %d swaps caught by the hash\n", kTries, launched,
              caughtByHash);
  EXPECT_GT(launched, 0);
}

}  // namespace
}  // namespace navo
