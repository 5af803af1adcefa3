// The update checker against the https test host: every way a check fails,
// is refused or succeeds, the schedule, and the version rules.
#include "update/update.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "base/crypto.h"
#include "base/files.h"
#include "settings/logging.h"
#include "test_pki.h"
#include "tests/support/testdir.h"
#include "tests/update/update_host.h"

namespace navo {
namespace {

using namespace std::chrono_literals;

// The chain of the named test certificates, or a signature failure; and the
// file's own version, or the failure to read it.
class FakeVerifier final : public signerVerifier {
 public:
  // Certificate names, leaf first, that testPki::chain turns into the chain under test. With this
  // default the pin accepts the signer; a test changes the list to get another signer.
  std::vector<std::string> names = {"good", "ca", "pca", "root"};
  // When set, SignerChain returns this text as its error and never looks at `names`.
  std::optional<std::string> failure;
  // The file's own version in four parts. It agrees with a manifest that says 1.3, as missing
  // parts compare as zeros, so the tests that launch can leave it alone.
  Result<std::string> version = "1.3.0.0";
  std::vector<std::string> held;  // the paths it was handed, each open at the time
  Result<std::vector<Certificate>> SignerChain(const HeldFile& f) override {
    // A path is recorded only while its handle is open. LaunchesAVerifiedNewerVersion compares
    // this list with the launched paths, which shows that the file was still held when its
    // signature was read.
    if (f.native() != -1) held.push_back(f.path());
    if (failure) return fail(*failure);
    return testPki::chain(names);
  }
  // Ignores the file, since the test host serves plain filler with no version resource to read. A
  // case sets `version` to the text or the failure it wants.
  Result<std::string> ProgramVersion(const HeldFile&) override { return version; }
};

// The same bytes that the host serves for /bytes?n=..., so the SHA-256 a manifest needs can be
// worked out here without fetching anything.
std::string xs(std::size_t n) { return std::string(n, 'x'); }

// One https host serves the whole suite, while each test gets its own updater, folder and fakes.
// The host's request log therefore grows across tests: a test must look for a path of its own or
// compare counts, never expect an empty log. The paired and launch hooks read the fixture's
// members at call time, so a test can set those members after SetUp.
class UpdateTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    trustTestRoot();
    host = new UpdateHost(NAVO_TEST_PKI_DIR);
  }
  static void TearDownTestSuite() { delete host; }

  void SetUp() override {
    ASSERT_TRUE(host->ok()) << host->error();
    u.pin = testPki::pin();
    u.current = "1.2.0";
    u.dir = dir.file("update");
    u.client = httpsOnlyClient();
    u.verifier = verifier;
    // With no answers listed the PC counts as unpaired, so a test that doesn't care about pairing
    // leaves the list empty. The check must be made first, as next() takes the front of the list.
    u.paired = [this] { return pairedAnswers.empty() ? false : next(pairedAnswers); };
    u.launch = [this](const std::string& path) -> Result<> {
      // Recorded before the error is looked at, so a launch that fails still leaves its path in
      // `launched`.
      launched.push_back(path);
      if (launchError) return fail(*launchError);
      return {};
    };
  }

  // Hands out the answers in order and then repeats the last one for good. {false, true} gives
  // false, true, true and so on; {true} gives true each time. The list must not be empty.
  static bool next(std::vector<bool>& answers) {
    const bool a = answers.front();
    if (answers.size() > 1) answers.erase(answers.begin());
    return a;
  }

  // A manifest served by /json; the body padded with blanks to `size` bytes.
  // (Texts are ASCII here, so characters count as bytes.)
  static std::string manifest(const std::string& version, const std::string& url,
                              const std::string& sha, std::size_t size = 0, bool announced = true) {
    // The texts go into the JSON unescaped, on purpose: a version given as the raw string 1.3\n
    // puts a backslash and an n into the body, which the JSON parser then turns into a real line
    // end.
    std::string body = R"({"version": ")" + version + R"(", "url": ")" + url + R"(", "sha256": ")" +
                       sha + R"("})";
    // The body travels inside the URL, so it is escaped once here, and a redirect to this URL
    // escapes it again. With `announced` false the reply carries no length, so a limit can be
    // enforced only by counting the bytes as they come in.
    return host->url("/json?b=" + queryEscape(body) + "&pad=" + std::to_string(size) +
                     (announced ? "" : "&len=none"));
  }

  // The names found in the update folder, in no set order, so a test that expects several must
  // sort them. A folder that was never made gives an empty list, which is right for checks that
  // end before any download.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(toPath(u.dir), ec), end; !ec && it != end; it.increment(ec))
      out.push_back(fromPath(it->path().filename()));
    return out;
  }

  static UpdateHost* host;
  TestDir dir;
  updater u;
  // The updater gets a copy of this shared pointer, so what a test changes here after SetUp is
  // seen by the check.
  std::shared_ptr<FakeVerifier> verifier = std::make_shared<FakeVerifier>();
  std::vector<bool> pairedAnswers;
  std::vector<std::string> launched;
  std::optional<std::string> launchError;
};

UpdateHost* UpdateTest::host = nullptr;

// Each case starts from a working updater, changes one thing and states the outcome, the error
// text and, through the outcome, whether a file may stay behind. The limits are tried on both
// sides, with and without an announced length, because the two are caught in different places and
// report different texts.
TEST_F(UpdateTest, EveryOutcomeOfACheck) {
  const std::string k1000 = hexLower(sha256(xs(1000)));
  // Covers a body of exactly the largest allowed size, for the cases that must still pass the hash
  // at the limit.
  const std::string k64 = hexLower(sha256(xs(kMaxDownload)));
  const std::string file1000 = host->url("/bytes?n=1000");
  const std::string upToDate = manifest("1.2.0", file1000, k1000);
  auto redirects = [](int n, const std::string& to) {
    return host->url("/redirect?n=" + std::to_string(n) + "&to=" + queryEscape(to));
  };
  struct Case {
    std::string name;
    // Runs after the loop has put the defaults back, so it sets only what its case changes.
    std::function<void(UpdateTest&)> setup;
    std::string outcome;
    std::string error;  // exact; "*" for any text
    bool prefix = false;
  };
  const std::vector<Case> cases = {
      {"no EKU pinned", [](UpdateTest& t) { t.u.pin.EKUs.clear(); }, "disabled",
       "no pinned signer in this build (dev build)"},
      {"no verifier", [](UpdateTest& t) { t.u.verifier = nullptr; }, "disabled",
       "verifying signatures isn't supported on this OS"},
      {"manifest URL not https", [](UpdateTest& t) { t.u.manifestURL = "http://localhost:1/x"; },
       "disabled", "update manifest URL isn't https"},
      {"manifest URL in upper case", [](UpdateTest& t) { t.u.manifestURL = "HTTPS://localhost:1/x"; },
       "disabled", "update manifest URL isn't https"},
      {"manifest HTTP 404", [&](UpdateTest& t) { t.u.manifestURL = host->url("/status?code=404"); },
       "failed", "update manifest: HTTP 404"},
      {"manifest announced over the limit",
       [&](UpdateTest& t) { t.u.manifestURL = host->url("/bytes?n=16385"); }, "failed",
       "update manifest: 16385 bytes is over the 16384-byte limit"},
      {"manifest of exactly 16384 bytes",
       [&](UpdateTest& t) { t.u.manifestURL = manifest("1.2.0", file1000, k1000, 16384); },
       "up to date", ""},
      {"manifest of exactly 16384 bytes, no length",
       [&](UpdateTest& t) { t.u.manifestURL = manifest("1.2.0", file1000, k1000, 16384, false); },
       "up to date", ""},
      {"manifest over 16384 bytes, no length",
       [&](UpdateTest& t) { t.u.manifestURL = manifest("1.2.0", file1000, k1000, 16385, false); },
       "failed", "update manifest is too large"},
      {"manifest not JSON", [&](UpdateTest& t) { t.u.manifestURL = host->url("/json?b=nope"); },
       "failed", "update manifest: ", true},
      {"bad version", [&](UpdateTest& t) { t.u.manifestURL = manifest("1.x", file1000, k1000); },
       "failed", R"(update manifest: bad version "1.x")"},
      {"bad sha256", [&](UpdateTest& t) { t.u.manifestURL = manifest("1.3", file1000, "abc"); },
       "failed", "update manifest: sha256 must be 64 hex characters"},
      {"http download URL",
       [&](UpdateTest& t) { t.u.manifestURL = manifest("1.3", "http://localhost:1/x", k1000); },
       "failed", R"(update manifest: download url must be https, got "http://localhost:1/x")"},
      {"redirect to http",
       [&](UpdateTest& t) { t.u.manifestURL = redirects(1, "http://localhost:1/x"); }, "failed",
       R"(update manifest: Get "http://localhost:1/x": redirect off https refused)"},
      {"four redirects", [&](UpdateTest& t) { t.u.manifestURL = redirects(4, upToDate); },
       "up to date", ""},
      {"five redirects", [&](UpdateTest& t) { t.u.manifestURL = redirects(5, upToDate); }, "failed",
       "update manifest: Get " + quote(upToDate) + ": too many redirects"},
      {"download HTTP 500",
       [&](UpdateTest& t) { t.u.manifestURL = manifest("1.3", host->url("/status?code=500"), k1000); },
       "failed", "downloading version 1.3: HTTP 500"},
      {"download announced over 64 MiB",
       [&](UpdateTest& t) {
         // 64 MiB is 64 * 1048576 = 67108864 bytes, so this is one byte over. The announced length
         // alone is enough to fail it.
         t.u.manifestURL = manifest("1.3", host->url("/bytes?n=67108865"), k64);
       },
       "failed", "downloading version 1.3: 67108865 bytes is over the 67108864-byte limit"},
      {"download over 64 MiB, no length",
       [&](UpdateTest& t) {
         // The same size with no length given: the excess shows only while the body arrives, hence
         // the different error text.
         t.u.manifestURL = manifest("1.3", host->url("/bytes?n=67108865&len=none"), k64);
       },
       "failed", "download is over 64 MB"},
      {"download of exactly 64 MiB",
       [&](UpdateTest& t) { t.u.manifestURL = manifest("1.3", host->url("/bytes?n=67108864"), k64); },
       "launched", ""},
      {"download of exactly 64 MiB, no length",
       [&](UpdateTest& t) {
         // Exactly at the limit is allowed, so counting must not stop the download until a byte
         // beyond 67108864 turns up.
         t.u.manifestURL = manifest("1.3", host->url("/bytes?n=67108864&len=none"), k64);
       },
       "launched", ""},
      {"download cut short",
       [&](UpdateTest& t) {
         // The reply announces 5000 bytes for n=1000. The error text is left open by "*"; what
         // counts is that the check fails and no partial file stays.
         t.u.manifestURL = manifest("1.3", host->url("/big?n=1000&len=5000"), k1000);
       },
       "failed", "*"},
      {"hash mismatch",
       [&](UpdateTest& t) { t.u.manifestURL = manifest("1.3", host->url("/bytes?n=999"), k1000); },
       "refused", "version 1.3: SHA-256 doesn't match the manifest"},
      {"signature not valid",
       [&](UpdateTest& t) {
         t.u.manifestURL = manifest("1.3", file1000, k1000);
         // The manifest and the hash are right here, so the check gets as far as the signature and
         // its error is passed on behind the version.
         t.verifier->failure = "Authenticode signature not valid: no signature (0x800B0100)";
       },
       "refused",
       "version 1.3: signature check failed: Authenticode signature not valid: no signature (0x800B0100)"},
      {"signer not pinned",
       [&](UpdateTest& t) {
         t.u.manifestURL = manifest("1.3", file1000, k1000);
         // Only the leaf differs from the default chain; the issuers stay the same. A chain that
         // leads to the right root is thus not enough, the signer's own fields must match the pin
         // too.
         t.verifier->names = {"wrong-c", "ca", "pca", "root"};
       },
       "refused", R"(version 1.3: not signed by us: signer country ["FR"], not "GB")"},
      {"a genuine older build under a newer version",
       [&](UpdateTest& t) {
         // 9.9.9 is newer than the running 1.2.0, and so is the file's 1.3.0.0. It is still
         // refused because the two don't agree: a manifest can't pass off a signed build as a
         // version it isn't.
         t.u.manifestURL = manifest("9.9.9", file1000, k1000);
         t.verifier->version = "1.3.0.0";
       },
       "refused", "the downloaded file is version 1.3.0.0, not 9.9.9"},
      {"a file no newer than the running one",
       [&](UpdateTest& t) {
         t.u.manifestURL = manifest("1.3", file1000, k1000);
         t.verifier->version = "1.2.0.0";
       },
       "refused", "the downloaded file is version 1.2.0.0, not 1.3"},
      {"no version resource",
       [&](UpdateTest& t) {
         t.u.manifestURL = manifest("1.3", file1000, k1000);
         t.verifier->version = fail("the file has no version resource");
       },
       "refused", "version 1.3: the file has no version resource"},
      // The version text reaches a file name and log lines only as its numbers.
      {"version with a line end", [&](UpdateTest& t) { t.u.manifestURL = manifest(R"(1.3\n)", file1000, k1000); },
       "launched", ""},
      {"version with a line end, refused",
       [&](UpdateTest& t) { t.u.manifestURL = manifest(R"(\t1.3.0\n)", host->url("/bytes?n=999"), k1000); },
       "refused", "version 1.3.0: SHA-256 doesn't match the manifest"},
      {"version of 3000 parts",
       [&](UpdateTest& t) {
         std::string v = "1.3";
         for (int i = 0; i < 2998; ++i) v += ".0";
         t.u.manifestURL = manifest(v, file1000, k1000);
       },
       "launched", ""},
      {"paired while checking",
       [&](UpdateTest& t) {
         t.u.manifestURL = manifest("1.3", file1000, k1000);
         // The first answer lets the check begin and the second ends it, so pairing must be asked
         // about again after the start. The folder must be empty afterwards.
         t.pairedAnswers = {false, true};
       },
       "paired", ""},
      {"launch fails",
       [&](UpdateTest& t) {
         t.u.manifestURL = manifest("1.3", file1000, k1000);
         t.launchError = "no such program";
       },
       "failed", "starting version 1.3: no such program"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so that leftovers() counts only what this case left.
    TestDir fresh;
    u.dir = fresh.file("update");
    u.pin = testPki::pin();
    // Both pointers move to the same new fake: the updater asks u.verifier, while the setups
    // change the fixture's own. A fresh one also drops a failure, names or version set by the case
    // before.
    u.verifier = verifier = std::make_shared<FakeVerifier>();
    pairedAnswers.clear();
    launched.clear();
    launchError.reset();
    // Must come after the resets above, which would otherwise undo it. The manifest URL is not
    // reset; the cases that leave it alone are disabled before it matters.
    c.setup(*this);
    const checkResult r = u.checkOnce(Context::background());
    EXPECT_EQ(r.outcome, c.outcome);
    if (c.error.empty()) {
      // The streamed text is built only when the expectation fails, that is when there is an
      // error, so reading its message here is fine.
      EXPECT_FALSE(r.err) << r.err->message();
    } else if (!r.err) {
      ADD_FAILURE() << "no error, wanted " << c.error;
    } else if (c.prefix) {
      EXPECT_TRUE(startsWith(r.err->message(), c.error)) << r.err->message();
    } else if (c.error != "*") {
      EXPECT_EQ(r.err->message(), c.error);
    }
    // Only a launched download stays, for the new process to run from.
    if (c.outcome == "launched") {
      ASSERT_EQ(launched.size(), 1u);
      EXPECT_EQ(leftovers().size(), 1u);
    } else {
      EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
  }
}

// The accepted path from end to end, with a manifest written loosely: a leading "v" on the
// version, and a hash in upper case with blanks around it. Two files wait in the folder
// beforehand: the old download must go, the file that isn't one must stay.
TEST_F(UpdateTest, LaunchesAVerifiedNewerVersion) {
  const std::string sha = hexLower(sha256(xs(1000)));
  u.manifestURL = manifest("v1.3", host->url("/bytes?n=1000"), "  " + toUpperASCII(sha) + " ");
  ASSERT_TRUE(makePrivateDirs(u.dir));
  ASSERT_TRUE(writePrivateFile(joinPath(u.dir, "navo-print-1.2.9-old.exe"), "old"));
  ASSERT_TRUE(writePrivateFile(joinPath(u.dir, "notes.txt"), "kept"));

  const checkResult r = u.checkOnce(Context::background());
  EXPECT_EQ(r.outcome, "launched");
  EXPECT_FALSE(r.err);
  ASSERT_EQ(launched.size(), 1u);
  const std::string name = fromPath(toPath(launched[0]).filename());
  EXPECT_TRUE(startsWith(name, "navo-print-1.3-") && endsWith(name, ".exe")) << name;
  // Exactly one path was checked, it was open at the time, and it is the very path that was
  // launched.
  EXPECT_EQ(verifier->held, launched);
  EXPECT_EQ(parentPath(launched[0]), u.dir);
  EXPECT_EQ(readFile(launched[0]).value_or(""), xs(1000));
  auto left = leftovers();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{name, "notes.txt"}));
}

TEST_F(UpdateTest, APairedPCNeverFetches) {
  u.manifestURL = host->url("/never-fetched.json");
  // A single answer repeats, so it holds for checkOnce and again for the report below.
  pairedAnswers = {true};
  const checkResult r = u.checkOnce(Context::background());
  EXPECT_EQ(r.outcome, "paired");
  EXPECT_FALSE(r.err);
  // The host's log holds requests of other tests too, so this looks for a path that no other test
  // uses.
  for (const auto& seen : host->requests()) EXPECT_NE(seen, "/never-fetched.json");

  std::string out;
  EXPECT_EQ(updateCheckReport(u, Context::background(), out), 0);
  EXPECT_EQ(out, "Navo Print 1.2.0, update manifest " + u.manifestURL + "\nRESULT: paired\n");
}

// The code is 0 when the check came to a sound end (installable, up to date, paired), 2 when a
// download was refused, and 1 when the check failed or is disabled.
TEST_F(UpdateTest, ReportsAndExitCodes) {
  const std::string sha = hexLower(sha256(xs(1000)));
  struct Case {
    std::string manifest;
    int code;
    std::string result;
  } cases[] = {
      {manifest("1.3", host->url("/bytes?n=1000"), sha), 0,
       "RESULT: a newer version passed every check and WOULD be installed (it was deleted instead).\n"},
      {manifest("1.2", host->url("/bytes?n=1000"), sha), 0, "RESULT: up to date\n"},
      {manifest("1.3", host->url("/bytes?n=999"), sha), 2,
       "RESULT: refused: version 1.3: SHA-256 doesn't match the manifest\n"},
      {host->url("/status?code=503"), 1, "RESULT: failed: update manifest: HTTP 503\n"},
  };
  u.launch = [](const std::string&) -> Result<> { return {}; };
  for (const auto& c : cases) {
    u.manifestURL = c.manifest;
    std::string out;
    EXPECT_EQ(updateCheckReport(u, Context::background(), out), c.code) << c.result;
    EXPECT_EQ(out, "Navo Print 1.2.0, update manifest " + c.manifest + "\n" + c.result);
    // Holds for the first case too: a report deletes even a download that passed every check.
    EXPECT_EQ(leftovers(), std::vector<std::string>{}) << c.result;
  }
  // Last in the test, since the updater stays disabled from here on.
  u.pin.EKUs.clear();
  std::string out;
  EXPECT_EQ(updateCheckReport(u, Context::background(), out), 1);
  EXPECT_TRUE(endsWith(out, "RESULT: disabled: no pinned signer in this build (dev build)\n")) << out;
}

// The waits come from the clock: 60 s plus up to 540 s first, then 24 h plus
// up to 2 h after each check; the task ends when a wait is cut short.
TEST_F(UpdateTest, RunsOnItsSchedule) {
  // The same version as the running one, so a check costs one request for the manifest and no
  // download. The count at the end relies on that.
  u.manifestURL = manifest("1.2.0", host->url("/bytes?n=1"), hexLower(sha256("x")));
  std::vector<Duration> waits, ranges;
  u.clock.random = [&](Duration below) {
    ranges.push_back(below);
    // The largest value the range allows, so the waits below show the upper end of each: 60 s +
    // 540 s - 1 ns is just under ten minutes.
    return below - 1ns;
  };
  u.clock.wait = [&](const Context&, Duration d) {
    waits.push_back(d);
    // True means the wait was cut short. Run waits, checks, waits, checks and is stopped in the
    // third wait, so three waits enclose two checks.
    return waits.size() == 3;
  };
  const auto before = host->requests().size();
  u.run(Context::background());
  EXPECT_EQ(ranges, (std::vector<Duration>{540s, 2h, 2h}));
  EXPECT_EQ(waits, (std::vector<Duration>{60s + 540s - 1ns, 24h + 2h - 1ns, 24h + 2h - 1ns}));
  EXPECT_EQ(host->requests().size(), before + 2);  // one manifest per check

  // Off: logged once, and no wait at all.
  TestDir logs;
  setupLogging(logs.file("navo-print.log"));
  u.pin.EKUs.clear();
  waits.clear();
  u.run(Context::background());
  EXPECT_TRUE(waits.empty());
  EXPECT_NE(readFile(logs.file("navo-print.log")).value_or("").find(
                "auto-update off: no pinned signer in this build (dev build)"),
            std::string::npos);
}

TEST(UpdateVersions, ParseAndCompare) {
  struct Case {
    const char *candidate, *current;
    bool newer;
  } cases[] = {
      {"1.2.1", "1.2.0", true},  {"1.2", "1.2.0", false},  {"1.2.0.0", "1.2.0", false},
      {"1.10", "1.9", true},     {"v1.3", "1.2.0", true},  {" 1.3 ", "1.2.0", true},
      {"V1.3", "1.2.0", false},  {"1.3", "dev", false},    {"", "1.2.0", false},
      {"1..3", "1.2.0", false},  {"1.3-beta", "1.2.0", false}, {"1.1234567", "1.2", false},
      {"1.123456", "1.2", true}, {"1.-3", "1.2", false},   {"1.2.0", "1.2.0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(versionNewer(c.candidate, c.current), c.newer) << c.candidate << " vs " << c.current;
  EXPECT_EQ(parseVersion("v1.02.3"), (std::vector<std::int64_t>{1, 2, 3}));
}

}  // namespace
}  // namespace navo
