// Authenticode validation: the system checks a program file's signature,
// revocation of the whole chain included, and hands over the signer's
// certificate chain, leaf first.
//
// Windows: authenticodeVerifier, through WinVerifyTrustEx. Linux has no such
// facility: platformVerifier() gives none there, and updating is off.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "update/certificate.h"

namespace navo {

class signerVerifier {
 public:
  virtual ~signerVerifier() = default;
  // The validated signer's chain (1 to 16 certificates, leaf first), or why
  // the signature is not valid.
  virtual Result<std::vector<Certificate>> SignerChain(const std::string& path) = 0;
};

// The system's verifier; null on a system without one.
std::shared_ptr<signerVerifier> platformVerifier();

// The -signer-info report on standard output: the validated chain, the
// value to pin, and whether this build's pin accepts the file. 0 accepted,
// 1 no file or no valid signature, 2 refused by the pin.
int printSignerInfo(const std::string& path);

}  // namespace navo
