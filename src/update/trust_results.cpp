// The trust results that WinVerifyTrust hands back for a program file, with
// their names and what each means for an update. One table for every
// system, so that the words are the same wherever they are read.
#include <iterator>
#include <string>

#include "update/authenticode.h"

namespace navo {
namespace {

// Translates a numeric trust result into a symbolic name and a plain clause for messages. The
// table is constant data, searched from the top by trustResultText, which needs no Windows call or
// header, so a code reads the same on any system.
struct TrustResult {
  // Unsigned, while WinVerifyTrust returns a signed LONG: 0x800B0100 arrives there as -2146762496
  // and has to be converted to 32 unsigned bits before the lookup.
  std::uint32_t code;
  const char* name;
  // A clause without a capital or a full stop, since it is put after the name and a colon.
  const char* text;
};

// Codes must be unique, because the first match wins and a second entry would never be read. The
// order is free. Texts may repeat: 0x80092012 and 0x800B010E share theirs, and the name in front
// tells them apart.
constexpr TrustResult kTrustResults[] = {
    {0x80092003, "CRYPT_E_FILE_ERROR", "the file couldn't be read"},
    {0x80092010, "CRYPT_E_REVOKED", "a certificate was revoked"},
    {0x80092012, "CRYPT_E_NO_REVOCATION_CHECK", "the revocation of a certificate couldn't be checked"},
    {0x80092013, "CRYPT_E_REVOCATION_OFFLINE", "the revocation server was offline"},
    {0x80092026, "CRYPT_E_SECURITY_SETTINGS", "the system's security settings forbid this check"},
    {0x80096001, "TRUST_E_SYSTEM_ERROR", "the system failed while it checked the signature"},
    {0x80096002, "TRUST_E_NO_SIGNER_CERT", "the signer's certificate is missing"},
    {0x80096003, "TRUST_E_COUNTER_SIGNER", "a counter-signature isn't valid"},
    {0x80096004, "TRUST_E_CERT_SIGNATURE", "a certificate's signature doesn't verify"},
    {0x80096005, "TRUST_E_TIME_STAMP", "the time stamp isn't valid"},
    {0x80096010, "TRUST_E_BAD_DIGEST", "the file was changed after it was signed"},
    {0x80096019, "TRUST_E_BASIC_CONSTRAINTS", "a certificate's basic constraints aren't valid"},
    {0x800B0001, "TRUST_E_PROVIDER_UNKNOWN", "the system knows no trust provider for this file"},
    {0x800B0002, "TRUST_E_ACTION_UNKNOWN", "the trust provider doesn't know the check asked for"},
    {0x800B0003, "TRUST_E_SUBJECT_FORM_UNKNOWN", "the file isn't of a kind that carries a signature"},
    {0x800B0004, "TRUST_E_SUBJECT_NOT_TRUSTED", "the file isn't trusted for this action"},
    {0x800B0100, "TRUST_E_NOSIGNATURE", "the file has no signature"},
    {0x800B0101, "CERT_E_EXPIRED", "a certificate has expired or isn't valid yet"},
    {0x800B0102, "CERT_E_VALIDITYPERIODNESTING", "the certificates' validity periods don't nest"},
    {0x800B0103, "CERT_E_ROLE", "a certificate is used in a role it may not have"},
    {0x800B0104, "CERT_E_PATHLENCONST", "the chain is longer than a CA allows"},
    {0x800B0105, "CERT_E_CRITICAL", "a certificate has a critical extension that can't be read"},
    {0x800B0106, "CERT_E_PURPOSE", "a certificate is used for a purpose it wasn't issued for"},
    {0x800B0107, "CERT_E_ISSUERCHAINING", "a certificate wasn't issued by the one above it"},
    {0x800B0108, "CERT_E_MALFORMED", "a certificate is malformed"},
    {0x800B0109, "CERT_E_UNTRUSTEDROOT", "the chain ends at a root certificate that isn't trusted"},
    {0x800B010A, "CERT_E_CHAINING", "no chain to a trusted root could be built"},
    {0x800B010B, "TRUST_E_FAIL", "the signature isn't trusted"},
    {0x800B010C, "CERT_E_REVOKED", "a certificate in the chain was revoked"},
    {0x800B010D, "CERT_E_UNTRUSTEDTESTROOT", "the chain ends at a test root that isn't trusted"},
    {0x800B010E, "CERT_E_REVOCATION_FAILURE", "the revocation of a certificate couldn't be checked"},
    {0x800B0110, "CERT_E_WRONG_USAGE", "a certificate isn't valid for code signing"},
    {0x800B0111, "TRUST_E_EXPLICIT_DISTRUST", "the signer is explicitly distrusted"},
};

}  // namespace

// 0x800B0100 gives "TRUST_E_NOSIGNATURE: the file has no signature". Zero, the success value,
// isn't in the table and would come out as unknown, so this is meant for failures.
std::string trustResultText(std::uint32_t code) {
  for (const auto& r : kTrustResults)
    if (r.code == code) return std::string(r.name) + ": " + r.text;
  // The text leaves out the number, so a caller that wants an unlisted code to be traceable must
  // print the code itself.
  return "unknown trust result";
}

}  // namespace navo
