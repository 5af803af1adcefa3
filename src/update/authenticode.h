// Authenticode validation: the system checks a program file's signature,
// revocation of the whole chain included, and hands over the signer's
// certificate chain, leaf first.
//
// Every check reads the file through a HeldFile, so that nobody can change
// it between the check and its start.
//
// Windows: authenticodeVerifier, through WinVerifyTrustEx, and the file's
// version resource. Linux has no such facility: platformVerifier() gives
// none there, and updating is off.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/result.h"
#include "update/certificate.h"

namespace navo {

class signerVerifier {
 public:
  virtual ~signerVerifier() = default;
  // The validated signer's chain (1 to 16 certificates, leaf first), or why
  // the signature is not valid.
  virtual Result<std::vector<Certificate>> SignerChain(const HeldFile& file) = 0;
  // The FileVersion of the program file's version resource, its four
  // numbers joined by dots ("1.2.1.0").
  virtual Result<std::string> ProgramVersion(const HeldFile& file) = 0;
};

// The name and a sentence for a trust result of WinVerifyTrust (TRUST_E_*,
// CERT_E_*, CRYPT_E_* and the like), for the code given once in hex:
// "TRUST_E_NOSIGNATURE: the file has no signature". Codes outside the
// table get the system's text, or "unknown trust result".
std::string trustResultText(std::uint32_t code);

// The system's verifier; null on a system without one.
std::shared_ptr<signerVerifier> platformVerifier();

// The -signer-info report on standard output: the validated chain, the
// value to pin, and whether this build's pin accepts the file. 0 accepted,
// 1 no file or no valid signature, 2 refused by the pin.
int printSignerInfo(const std::string& path);

}  // namespace navo
