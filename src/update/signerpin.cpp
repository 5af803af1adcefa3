// The signer pin's tests, in the order that gives the most useful refusal,
// and the chain report that shows the values to pin.
#include "update/signerpin.h"

#include <algorithm>
#include <array>

#include "base/crypto.h"
#include "base/format.h"
#include "base/text.h"

namespace navo {
namespace {

// Decides whether a certificate chain, leaf first, belongs to the signer pinned in this build, and
// describes a chain so that its pin values can be read off. checkSigner tests the leaf's subject
// and usages, then the signature on each link, then looks for the pinned public keys above the
// leaf; the first failure returns. The check and the report share their helpers, so the hashes and
// EKUs printed have the form that the check compares. Nothing is kept between calls.
constexpr std::string_view kOidO = "2.5.4.10";
constexpr std::string_view kOidC = "2.5.4.6";
constexpr std::string_view kOidCN = "2.5.4.3";
constexpr std::string_view kProfilePrefix = "1.3.6.1.4.1.311.97.";
// The closing dot matters: it shuts out 1.3.6.1.4.1.311.97.1.0, which is kOidPublicTrust, but not
// an OID such as 1.3.6.1.4.1.311.97.10.5.
constexpr std::string_view kNotProfilePrefix = "1.3.6.1.4.1.311.97.1.";

// Purposes every code-signing or TLS certificate may carry; they say nothing
// about who the signer is.
constexpr std::array<std::string_view, 14> kWellKnownEKUs = {
    "2.5.29.37.0",           "1.3.6.1.5.5.7.3.1",      "1.3.6.1.5.5.7.3.2",
    "1.3.6.1.5.5.7.3.3",     "1.3.6.1.5.5.7.3.4",      "1.3.6.1.5.5.7.3.5",
    "1.3.6.1.5.5.7.3.6",     "1.3.6.1.5.5.7.3.7",      "1.3.6.1.5.5.7.3.8",
    "1.3.6.1.5.5.7.3.9",     "1.3.6.1.4.1.311.10.3.3", "2.16.840.1.113730.4.1",
    "1.3.6.1.4.1.311.2.1.22", "1.3.6.1.4.1.311.61.1.1",
};

bool sameFold(std::string_view a, std::string_view b) { return toLowerASCII(a) == toLowerASCII(b); }

// An empty list matches nothing, so a pin without PCA or root hashes refuses a chain rather than
// skipping that test. Ignoring case lets hashes pinned in upper case match spkiHash's lower case.
bool anyFold(const std::vector<std::string>& list, std::string_view v) {
  return std::any_of(list.begin(), list.end(), [&](const std::string& s) { return sameFold(s, v); });
}

// Repeated attributes are all kept, so that checkSigner can insist on exactly one.
std::vector<std::string> subjectValues(const Certificate& c, std::string_view oid) {
  std::vector<std::string> out;
  for (const auto& a : c.subject())
    if (a.oid == oid) out.push_back(a.value);
  return out;
}

// A list as %q prints one: its quoted items inside brackets.
std::string quoteList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? " " : "") + quote(items[i]);
  return out + "]";
}

// kOidPublicTrust isn't among the well-known purposes, so it stays in this list; validProfileEKU
// is what tells it from an identity EKU.
std::vector<std::string> lessCommonEKUs(const Certificate& c) {
  std::vector<std::string> out;
  for (const auto& e : c.ekus())
    if (std::find(kWellKnownEKUs.begin(), kWellKnownEKUs.end(), e) == kWellKnownEKUs.end())
      out.push_back(e);
  return out;
}

// What RFC 5280 asks of an issuer, then the signature itself.
Result<> checkLink(const Certificate& subject, const Certificate& issuer) {
  if (!issuer.isCA()) return fail("the issuer isn't a CA certificate");
  // Without a key usage extension mayCertSign() has no value, which doesn't equal false, so that
  // issuer passes here.
  if (issuer.mayCertSign() == false)
    return fail("the issuer's key usage doesn't allow signing certificates");
  const bool ok = TRY(subject.signedBy(issuer));
  if (!ok) return fail("the signature doesn't match the issuer's public key");
  return {};
}

std::string attributeName(std::string_view oid) {
  static constexpr std::pair<std::string_view, std::string_view> names[] = {
      {"2.5.4.3", "CN"},  {"2.5.4.7", "L"},  {"2.5.4.8", "ST"},
      {"2.5.4.10", "O"},  {"2.5.4.11", "OU"}, {"2.5.4.6", "C"},
      {"2.5.4.9", "STREET"}, {"0.9.2342.19200300.100.1.25", "DC"},
      {"0.9.2342.19200300.100.1.1", "UID"},
  };
  for (const auto& [o, n] : names)
    if (o == oid) return std::string(n);
  return std::string(oid);
}

std::string escapeDNValue(std::string_view v) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const char c = v[i];
    const bool special = std::string_view(",+\"\\<>;").find(c) != std::string_view::npos;
    const bool edge = (i == 0 && (c == ' ' || c == '#')) || (i + 1 == v.size() && c == ' ');
    if (special || edge) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

// The hash covers the key and not the certificate, so a certificate reissued for the same key
// still matches its pin.
std::string spkiHash(const Certificate& cert) { return hexLower(sha256(cert.spki())); }

bool hasEKU(const Certificate& cert, std::string_view oid) {
  return std::find(cert.ekus().begin(), cert.ekus().end(), oid) != cert.ekus().end();
}

bool validProfileEKU(std::string_view oid) {
  if (!startsWith(oid, kProfilePrefix) || startsWith(oid, kNotProfilePrefix)) return false;
  const std::string_view rest = oid.substr(kProfilePrefix.size());
  if (rest.empty()) return false;
  // After the prefix, "12.34" splits into two numbers and passes; "12..34" and "12." have an empty
  // part and fail.
  for (auto part : split(rest, '.')) {
    if (part.empty()) return false;
    for (char c : part)
      if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string ekuList(const Certificate& cert) {
  const auto ekus = lessCommonEKUs(cert);
  if (ekus.empty()) return "none";
  std::string out;
  for (std::size_t i = 0; i < ekus.size(); ++i) out += (i ? ", " : "") + ekus[i];
  return out;
}

// " a, ,b," gives "a" and "b". An EKU setting of nothing but commas and blanks gives an empty
// list, which makes the pin not enabled.
std::vector<std::string> splitList(std::string_view text) {
  std::vector<std::string> out;
  for (auto item : split(text, ',')) {
    item = trimSpace(item);
    if (!item.empty()) out.emplace_back(item);
  }
  return out;
}

std::string subjectDN(const Certificate& cert) {
  const auto& attrs = cert.subject();
  std::string out;
  // RDNs from the last to the first; the attributes of one RDN in order.
  for (std::size_t end = attrs.size(); end > 0;) {
    // Finds where the RDN that ends at `end` begins. Encoded as C=US, O=Acme, then OU=X and CN=Y
    // in one RDN, the subject comes out as "OU=X+CN=Y,O=Acme,C=US".
    std::size_t begin = end - 1;
    while (begin > 0 && attrs[begin - 1].rdn == attrs[end - 1].rdn) --begin;
    if (!out.empty()) out += ',';
    for (std::size_t i = begin; i < end; ++i) {
      if (i > begin) out += '+';
      out += attributeName(attrs[i].oid) + "=" + escapeDNValue(attrs[i].value);
    }
    end = begin;
  }
  return out;
}

std::string describeChain(const std::vector<Certificate>& chain) {
  std::string out;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    const Certificate& c = chain[i];
    // A certificate names itself: its control characters never reach the terminal.
    out += format("[%d] %s\n    spki-sha256 %s\n", i, escapeControls(subjectDN(c)), spkiHash(c));
    // Organization, country and EKUs are pinned for the leaf alone; of the certificates above it a
    // pin needs just the key hash.
    if (i != 0) continue;
    out += format("    O=%s C=%s\n    EKUs: %s\n", quoteList(subjectValues(c, kOidO)),
                  quoteList(subjectValues(c, kOidC)), ekuList(c));
    for (const auto& e : lessCommonEKUs(c))
      if (validProfileEKU(e)) out += format("    → profile EKU to pin: PINNED_SIGNER_EKUS=%s\n", e);
  }
  return out;
}

Result<> checkSigner(const std::vector<Certificate>& chain, std::string_view org,
                     std::string_view country, const std::vector<std::string>& ekus,
                     const std::vector<std::string>& pcas, const std::vector<std::string>& roots) {
  if (ekus.empty()) return fail("no signer pinned in this build");
  // Three is the least that holds a leaf, a PCA and a root. The tests below rely on chain[0] and
  // chain[1] being there.
  if (chain.size() < 3)
    return failf("chain has %d certificate(s); expected leaf → issuing CA → PCA → root", chain.size());
  const Certificate& leaf = chain[0];

  const auto orgs = subjectValues(leaf, kOidO);
  // Two O values are refused even when one of them matches.
  if (orgs.size() != 1 || !sameFold(trimSpace(orgs[0]), org))
    return failf("signed by organization %s, not %q", quoteList(orgs), org);
  const auto countries = subjectValues(leaf, kOidC);
  if (countries.size() != 1 || !sameFold(countries[0], country))
    return failf("signer country %s, not %q", quoteList(countries), country);

  if (!hasEKU(leaf, kOidCodeSigning)) return fail("signing certificate lacks the code-signing EKU");
  if (!hasEKU(leaf, kOidPublicTrust))
    return fail(
        "signing certificate isn't an Artifact Signing Public Trust certificate (no "
        "1.3.6.1.4.1.311.97.1.0)");
  const auto candidates = lessCommonEKUs(leaf);
  // The certificate's own EKU must have the identity form too, so a general purpose pinned by
  // mistake can't match.
  const bool ours = std::any_of(candidates.begin(), candidates.end(), [&](const std::string& e) {
    return validProfileEKU(e) && anyFold(ekus, e);
  });
  if (!ours) return failf("signing certificate's identity EKU isn't ours (has %s)", ekuList(leaf));

  // Four certificates give the links 0 → 1, 1 → 2 and 2 → 3. The key hashes below prove something
  // only because of these signatures: otherwise a PCA certificate that signed nothing here could
  // just be put in the list.
  for (std::size_t i = 0; i + 1 < chain.size(); ++i)
    if (auto link = checkLink(chain[i], chain[i + 1]); !link)
      return failf("chain link %d → %d doesn't verify: %v", i, i + 1, link.error());

  // Starts after the leaf, whose own key must not count as the PCA.
  std::size_t pca = 1;
  while (pca < chain.size() && !anyFold(pcas, spkiHash(chain[pca]))) ++pca;
  if (pca == chain.size()) return fail("chain doesn't run through Microsoft ID Verified Code Signing PCA 2021");
  // With the PCA at 2 of four certificates, only 3 is tried; with the PCA last, nothing is left
  // and the chain is refused.
  for (std::size_t i = pca + 1; i < chain.size(); ++i)
    if (anyFold(roots, spkiHash(chain[i]))) return {};
  const auto cn = subjectValues(chain.back(), kOidCN);
  return failf("chain ends at %q, not Microsoft's Identity Verification root", cn.empty() ? "" : cn[0]);
}

}  // namespace navo
