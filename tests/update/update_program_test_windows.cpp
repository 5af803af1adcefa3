// -signer-info and -update-check of the test-pinned program on test-signed
// program files, with the test root in the machine's Root store.
//
// Wine's WinVerifyTrustEx refuses only a file without a signature and a file
// changed after signing; it accepts a chain to a root nobody trusts. There
// the pin is the only gate, and the tests say so by name.
#include "base/win.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/crypto.h"
#include "base/files.h"
#include "tests/support/testdir.h"
#include "tests/support/testenv.h"
#include "tests/update/update_host.h"
#include "tests/update/update_program_test.h"

namespace navo {
namespace {

bool underWine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

std::string signedFile(const std::string& name) { return buildPath(NAVO_SIGNED_DIR "/" + name); }

const char* const kAccepted = "This build's pin accepts it.\n";

class SignedProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { trustTestRoot(); }
};

TEST_F(SignedProgram, SignerInfo) {
  TestDir dir;
  // A byte of the code changed after signing.
  const std::string tampered = dir.file("tampered.exe");
  std::string bytes = readFile(signedFile("good.exe")).value_or("");
  ASSERT_GT(bytes.size(), 0x2000u);
  bytes[0x1100] = static_cast<char>(bytes[0x1100] ^ 0x5a);
  ASSERT_TRUE(writePrivateFile(tampered, bytes));
  const std::string notProgram = dir.file("notes.txt");
  ASSERT_TRUE(writePrivateFile(notProgram, "not a program\n"));

  struct Case {
    std::string file;
    int code;
    std::string start, end;
  } cases[] = {
      {signedFile("good.exe"), 0, "[0] CN=Navo Test Signer,O=Navo Test Signer,L=London,C=GB\n", kAccepted},
      {signedFile("wrong-signer.exe"), 2, "[0] CN=Navo Test Signer,O=Navo Test Signer,L=London,C=FR\n",
       "This build's pin REFUSES it: signer country [\"FR\"], not \"GB\"\n"},
      {signedFile("unsigned.exe"), 1,
       "Authenticode signature not valid: TRUST_E_NOSIGNATURE: the file has no signature (0x800B0100)\n", ""},
      {tampered, 1,
       "Authenticode signature not valid: TRUST_E_BAD_DIGEST: the file was changed after it was signed "
       "(0x80096010)\n",
       ""},
      // A code the system has no text for: its name, and the code once.
      {notProgram, 1,
       "Authenticode signature not valid: TRUST_E_SUBJECT_FORM_UNKNOWN: the file isn't of a kind that carries a "
       "signature (0x800B0003)\n",
       ""},
  };
  for (const auto& c : cases) {
    const PipeRun r = runProgram(NAVO_PRINT_TESTPIN_EXE, {"-signer-info", c.file});
    EXPECT_EQ(r.exitCode, c.code) << c.file << "\n" << r.output;
    EXPECT_TRUE(r.output.starts_with(c.start)) << r.output;
    EXPECT_TRUE(r.output.ends_with(c.end)) << r.output;
  }
  // The whole chain is reported, leaf to root, with the value to pin.
  const PipeRun good = runProgram(NAVO_PRINT_TESTPIN_EXE, {"-signer-info", signedFile("good.exe")});
  for (const char* line : {"\n    O=[\"Navo Test Signer\"] C=[\"GB\"]\n",
                           "\n    → profile EKU to pin: PINNED_SIGNER_EKUS=" TEST_PIN_EKUS "\n",
                           "\n[3] CN=Navo Test Identity Verification Root,O=Navo Test,C=GB\n"
                           "    spki-sha256 " TEST_PIN_ROOT "\n"})
    EXPECT_NE(good.output.find(line), std::string::npos) << line << good.output;
}

// Windows refuses a chain to a root it doesn't trust (0x800B0109); Wine
// lets it through to the pin, which refuses it for want of the pinned root.
TEST_F(SignedProgram, UntrustedRoot) {
  const PipeRun r = runProgram(NAVO_PRINT_TESTPIN_EXE, {"-signer-info", signedFile("untrusted-root.exe")});
  if (underWine()) {
    std::printf("Wine cannot check: the root's trust (Windows gives 0x800B0109); the pin refuses\n");
    EXPECT_EQ(r.exitCode, 2) << r.output;
    EXPECT_TRUE(r.output.ends_with(
        "This build's pin REFUSES it: chain ends at \"Navo Test ID Verified Code Signing PCA\", not "
        "Microsoft's Identity Verification root\n"))
        << r.output;
  } else {
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(r.output.ends_with("(0x800B0109)\n")) << r.output;
  }
}

// One check each against the test host: only the pinned signer's file
// passes, and no download is left behind.
TEST_F(SignedProgram, UpdateCheck) {
  UpdateHost host(NAVO_SIGNED_DIR);
  ASSERT_TRUE(host.ok()) << host.error();
  ScopedEnv manifest("NAVO_TEST_MANIFEST_URL", host.url("/navo-print/latest.json"));
  auto sha = [](const std::string& name) { return hexLower(sha256(readFile(signedFile(name)).value_or(""))); };
  struct Case {
    std::string file, sha;
    int code;
    std::string result;
    std::string version = "1.2.1";  // as the manifest writes it (JSON)
  } cases[] = {
      {"next.exe", sha("next.exe"), 0,
       "RESULT: a newer version passed every check and WOULD be installed (it was deleted instead).\n"},
      {"next.exe", sha("next.exe"), 0,
       "RESULT: a newer version passed every check and WOULD be installed (it was deleted instead).\n",
       "1.2.1\\n"},
      // The genuine, signed 1.2.0 offered as something newer.
      {"good.exe", sha("good.exe"), 2, "RESULT: refused: the downloaded file is version 1.2.0.0, not 9.9.9\n",
       "9.9.9"},
      {"good.exe", sha("good.exe"), 2, "RESULT: refused: the downloaded file is version 1.2.0.0, not 1.2.1\n"},
      {"next.exe", sha("wrong-signer.exe"), 2,
       "RESULT: refused: version 1.2.1: SHA-256 doesn't match the manifest\n"},
      {"wrong-signer.exe", sha("wrong-signer.exe"), 2,
       "RESULT: refused: version 1.2.1: not signed by us: signer country [\"FR\"], not \"GB\"\n"},
      {"unsigned.exe", sha("unsigned.exe"), 2,
       "RESULT: refused: version 1.2.1: signature check failed: Authenticode signature not valid: "
       "TRUST_E_NOSIGNATURE: the file has no signature (0x800B0100)\n"},
  };
  ASSERT_TRUE(makePrivateDirs(signedFile("navo-print")));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + " as " + c.version);
    ASSERT_TRUE(writePrivateFile(signedFile("navo-print/latest.json"),
                                 R"({"version": ")" + c.version + R"(", "url": ")" + host.url("/" + c.file) +
                                     R"(", "sha256": ")" + c.sha + R"("})"));
    TestDir data;
    ScopedEnv local("LOCALAPPDATA", data.path());
    const PipeRun r = runProgram(NAVO_PRINT_TESTPIN_EXE, {"-update-check"});
    EXPECT_EQ(r.exitCode, c.code);
    const std::string head = "Navo Print 1.2.0, update manifest " + host.url("/navo-print/latest.json") + "\n";
    EXPECT_TRUE(r.output.starts_with(head + c.result)) << r.output;
    std::error_code ec;
    std::size_t left = 0;
    for (std::filesystem::directory_iterator it(toPath(data.file("NavoPrint/update")), ec), end;
         !ec && it != end; it.increment(ec))
      ++left;
    EXPECT_EQ(left, 0u);
  }
}

}  // namespace
}  // namespace navo
