// An X.509 certificate read from its DER encoding, reduced to what the signer
// checks ask of it: the public key, the subject, the extended key usages,
// whether it may issue certificates, and whether another certificate's key
// made its signature.
//
// One seam, two readers: OpenSSL's libcrypto on Linux, crypt32 on Windows.
// Everything a check or a report says is worded above this seam, once.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace navo {

// One attribute of a distinguished name: its type as a dotted OID (2.5.4.10
// for O), its value as UTF-8, and the index of the relative distinguished
// name that holds it (attributes that share an index were written with "+").
struct NameAttribute {
  std::string oid;
  std::string value;
  int rdn = 0;
};

class Certificate {
 public:
  // Fails when the bytes are not one DER-encoded certificate.
  static Result<Certificate> parse(std::string_view der);

  // The DER encoding of the SubjectPublicKeyInfo.
  const std::string& spki() const { return spki_; }
  // The subject's attributes in their encoded order (the least specific,
  // usually C, first).
  const std::vector<NameAttribute>& subject() const { return subject_; }
  // The extended key usages as dotted OIDs, in the certificate's order;
  // empty when the extension is absent.
  const std::vector<std::string>& ekus() const { return ekus_; }
  // The basic constraints extension is present and says CA.
  bool isCA() const { return isCA_; }
  // With a key usage extension: whether it allows signing certificates
  // (keyCertSign); without one, no value.
  std::optional<bool> mayCertSign() const { return mayCertSign_; }

  // Whether this certificate's signature verifies with the issuer's public
  // key. An error only when it cannot be checked at all (a key or an
  // algorithm the system does not know).
  Result<bool> signedBy(const Certificate& issuer) const;

  struct Native;  // the system's parsed form, kept for signature checks

 private:
  std::shared_ptr<const Native> native_;
  std::string spki_;
  std::vector<NameAttribute> subject_;
  std::vector<std::string> ekus_;
  bool isCA_ = false;
  std::optional<bool> mayCertSign_;
};

}  // namespace navo
