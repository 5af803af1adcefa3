// The signer pin against chains from the test PKI (tests/update/make_test_pki.sh).
#include "update/signerpin.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/files.h"
#include "base/text.h"
#include "test_pki.h"

namespace navo {
namespace {

TEST(SignerPin, ChecksInOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> chain;
    std::function<void(signerPin&)> tweak;
    std::string want;  // empty: accepted
  };
  const std::string badLink = "chain link 0 → 1 doesn't verify: ";
  const std::string notOurs = "signing certificate's identity EKU isn't ours (has 1.3.6.1.4.1.311.97.1.0, ";
  const std::vector<Case> cases = {
      {"good", {"good", "ca", "pca", "root"}, nullptr, ""},
      {"EKU setting of blanks and commas", {"good", "ca", "pca", "root"},
       [](signerPin& p) { p.EKUs = splitList(" , ,"); }, "no signer pinned in this build"},
      {"two certificates", {"good", "ca"}, nullptr,
       "chain has 2 certificate(s); expected leaf → issuing CA → PCA → root"},
      {"two organizations", {"two-o", "ca", "pca", "root"}, nullptr,
       R"(signed by organization ["Other Ltd" "Navo Test Signer"], not "Navo Test Signer")"},
      {"no organization", {"no-o", "ca", "pca", "root"}, nullptr,
       R"(signed by organization [], not "Navo Test Signer")"},
      {"organization with blanks and other case", {"loose-o", "ca", "pca", "root"}, nullptr, ""},
      {"pinned organization in other case", {"good", "ca", "pca", "root"},
       [](signerPin& p) { p.O = "NAVO test SIGNER"; }, ""},
      {"wrong country", {"wrong-c", "ca", "pca", "root"}, nullptr,
       R"(signer country ["FR"], not "GB")"},
      {"country with a trailing blank", {"blank-c", "ca", "pca", "root"}, nullptr,
       R"(signer country ["GB "], not "GB")"},
      {"no code-signing EKU", {"no-codesign", "ca", "pca", "root"}, nullptr,
       "signing certificate lacks the code-signing EKU"},
      {"no public-trust EKU", {"no-public", "ca", "pca", "root"}, nullptr,
       "signing certificate isn't an Artifact Signing Public Trust certificate (no "
       "1.3.6.1.4.1.311.97.1.0)"},
      {"someone else's identity", {"other-ident", "ca", "pca", "root"}, nullptr,
       notOurs + testPki::otherIdent + ")"},
      {"identity under .97.1. even when pinned", {"under971", "ca", "pca", "root"},
       [](signerPin& p) { p.EKUs = {testPki::under971}; }, notOurs + testPki::under971 + ")"},
      {"link signed by another key", {"forged", "ca", "pca", "root"}, nullptr,
       badLink + "the signature doesn't match the issuer's public key"},
      {"issuer not a CA", {"under-notca", "notca", "pca", "root"}, nullptr,
       badLink + "the issuer isn't a CA certificate"},
      {"issuer without keyCertSign", {"under-nosign", "nosign", "pca", "root"}, nullptr,
       badLink + "the issuer's key usage doesn't allow signing certificates"},
      {"PCA not pinned", {"via-rogue", "rogue-pca", "root"}, nullptr,
       "chain doesn't run through Microsoft ID Verified Code Signing PCA 2021"},
      {"PCA hash matching only the leaf", {"good", "ca", "pca", "root"},
       [](signerPin& p) { p.PCAs = {testPki::leaf}; },
       "chain doesn't run through Microsoft ID Verified Code Signing PCA 2021"},
      {"root not pinned", {"good", "ca", "pca-cross", "otherroot"}, nullptr,
       R"(chain ends at "Elsewhere Root", not Microsoft's Identity Verification root)"},
      {"pinned root before the pinned PCA", {"good", "ca", "pca", "root"},
       [](signerPin& p) { std::swap(p.PCAs, p.Roots); },
       R"(chain ends at "Navo Test Identity Verification Root", not Microsoft's Identity Verification root)"},
      {"leaf, PCA and root", {"direct", "pca", "root"}, nullptr, ""},
      {"pinned hashes in upper case", {"good", "ca", "pca", "root"},
       [](signerPin& p) {
         p.PCAs = {toUpperASCII(testPki::pca)};
         p.Roots = {toUpperASCII(testPki::root)};
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    signerPin pin = testPki::pin();
    if (c.tweak) c.tweak(pin);
    const auto got = checkSigner(testPki::chain(c.chain), pin);
    if (c.want.empty()) {
      EXPECT_TRUE(got) << got.error().message();
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), c.want);
    }
  }
}

TEST(SignerPin, ValidProfileEKU) {
  const std::pair<const char*, bool> cases[] = {
      {"1.3.6.1.4.1.311.97.990309390.766961637.194916062.597768208", true},
      {"1.3.6.1.4.1.311.97.5", true},
      {"1.3.6.1.4.1.311.97.1.0", false},
      {"1.3.6.1.4.1.311.97.1.7.8", false},
      {"1.3.6.1.4.1.311.97.", false},
      {"1.3.6.1.4.1.311.97.12..3", false},
      {"1.3.6.1.4.1.311.97.12.x", false},
      {"1.3.6.1.4.1.311.97.12.", false},
      {"1.3.6.1.4.1.311.970.1", false},
      {"1.3.6.1.5.5.7.3.3", false},
  };
  for (const auto& [oid, want] : cases) EXPECT_EQ(validProfileEKU(oid), want) << oid;
}

TEST(SignerPin, SplitList) {
  EXPECT_EQ(splitList(" a , ,b,, c "), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(splitList("").empty());
}

// The report names the chain as the system's reader saw it: the subject,
// the key hash that openssl computed for the same certificate, and the
// identity EKU to pin.
TEST(SignerPin, DescribeChain) {
  const auto chain = testPki::chain({"good", "ca", "pca", "root"});
  EXPECT_EQ(spkiHash(chain[2]), testPki::pca);
  EXPECT_EQ(describeChain(chain),
            "[0] CN=Navo Test Signer,O=Navo Test Signer,L=London,C=GB\n"
            "    spki-sha256 " + testPki::leaf + "\n"
            "    O=[\"Navo Test Signer\"] C=[\"GB\"]\n"
            "    EKUs: 1.3.6.1.4.1.311.97.1.0, " + testPki::ident + "\n"
            "    → profile EKU to pin: PINNED_SIGNER_EKUS=" + testPki::ident + "\n"
            "[1] CN=Navo Test EOC CA 01,O=Navo Test,C=GB\n"
            "    spki-sha256 " + spkiHash(chain[1]) + "\n"
            "[2] CN=Navo Test ID Verified Code Signing PCA,O=Navo Test,C=GB\n"
            "    spki-sha256 " + testPki::pca + "\n"
            "[3] CN=Navo Test Identity Verification Root,O=Navo Test,C=GB\n"
            "    spki-sha256 " + testPki::root + "\n");
  // A certificate's name reaches the terminal with its control characters escaped.
  EXPECT_TRUE(describeChain(testPki::chain({"control-cn"}))
                  .starts_with("[0] CN=Navo\\x1b[2J Test\\rSigner,O=Navo Test Signer,C=GB\n"))
      << describeChain(testPki::chain({"control-cn"}));
  EXPECT_EQ(ekuList(testPki::chain({"localhost"})[0]), "none");
  EXPECT_EQ(subjectDN(testPki::chain({"loose-o"})[0]), R"(CN=Navo Test Signer,O=\  navo TEST signer\ ,C=GB)");
}

TEST(SignerPin, NotACertificate) {
  EXPECT_FALSE(Certificate::parse("not DER"));
  const std::string der = *readFile(testPki::file("good.der"));
  EXPECT_FALSE(Certificate::parse(der.substr(0, der.size() - 1)));
}

}  // namespace
}  // namespace navo
