// The signer pin: who may sign a program file that this build will start.
//
// The system validates a file's Authenticode signature and hands over the
// signer's certificate chain (authenticode.h); checkSigner then holds that
// chain against identity values fixed when the program is built: the signing
// certificate's organization and country, the identity EKU that the signing
// service gave the maker, and the public keys of the service's PCA and root.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "update/certificate.h"

namespace navo {

inline constexpr std::string_view kOidCodeSigning = "1.3.6.1.5.5.7.3.3";
inline constexpr std::string_view kOidPublicTrust = "1.3.6.1.4.1.311.97.1.0";

struct signerPin {
  std::string O;                   // organization the signing certificate carries
  std::string C;                   // its country code
  std::vector<std::string> EKUs;   // identity EKUs, one of which it carries
  std::vector<std::string> PCAs;   // SPKI hashes, one of a certificate after the leaf
  std::vector<std::string> Roots;  // SPKI hashes, one of a certificate after that PCA

  // A build with no pinned EKU is a development build that trusts no signer.
  bool enabled() const { return !EKUs.empty(); }
};

// The pin values this program was built with.
signerPin buildPin();

// No error when the chain (leaf first) is the pinned signer's; otherwise the
// first test that fails says why.
Result<> checkSigner(const std::vector<Certificate>& chain, std::string_view org,
                     std::string_view country, const std::vector<std::string>& ekus,
                     const std::vector<std::string>& pcas, const std::vector<std::string>& roots);
inline Result<> checkSigner(const std::vector<Certificate>& chain, const signerPin& pin) {
  return checkSigner(chain, pin.O, pin.C, pin.EKUs, pin.PCAs, pin.Roots);
}

// SHA-256 of the DER SubjectPublicKeyInfo, 64 lower-case hex digits.
std::string spkiHash(const Certificate& cert);
// Whether the extended key usage extension lists exactly this OID.
bool hasEKU(const Certificate& cert, std::string_view oid);
// Whether the text is an identity EKU of the signing service: under
// 1.3.6.1.4.1.311.97. but not under 1.3.6.1.4.1.311.97.1., digits only.
bool validProfileEKU(std::string_view oid);
// The certificate's less common EKUs (the well-known purposes left out),
// joined by ", "; "none" when there are none.
std::string ekuList(const Certificate& cert);
// The subject as an RFC 2253 string, most specific attribute first.
std::string subjectDN(const Certificate& cert);
// The chain report of -signer-info.
std::string describeChain(const std::vector<Certificate>& chain);
// A build setting split at commas, items trimmed, empty ones dropped.
std::vector<std::string> splitList(std::string_view text);

}  // namespace navo
