// The certificate reader on Windows: crypt32 (CertCreateCertificateContext,
// CryptDecodeObjectEx, CryptVerifyCertificateSignatureEx).
#include "base/win.h"

#include <wincrypt.h>

#include "base/format.h"
#include "base/text.h"
#include "update/certificate.h"

namespace navo {

// Builds a Certificate from DER bytes with crypt32 and checks one certificate's signature with
// another's key. The context made from the bytes gives a CERT_INFO whose name and extensions are
// still encoded, so parse decodes them one by one and copies the results out. The context is kept
// for signedBy, shared by copies of the Certificate and freed with the last one. Failures are
// worded from the thread's last error code, which must be read before another system call can
// change it.
struct Certificate::Native {
  PCCERT_CONTEXT c = nullptr;
  ~Native() {
    if (c) CertFreeCertificateContext(c);
  }
};

namespace {

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

std::string lastError() {
  const DWORD code = GetLastError();
  return format("%s (0x%s)", systemMessage(code), hex32(code));
}

// A structure that crypt32 decoded into memory of its own, freed here.
template <class T>
class Decoded {
 public:
  // With CRYPT_DECODE_ALLOC_FLAG crypt32 allocates the structure and stores its address in p_. The
  // pointers inside it lead into the same block, so whatever must outlive this object has to be
  // copied. A failed decode leaves get() null.
  Decoded(LPCSTR type, const BYTE* data, DWORD size) {
    DWORD n = 0;
    if (!CryptDecodeObjectEx(kEncoding, type, data, size, CRYPT_DECODE_ALLOC_FLAG, nullptr, &p_, &n))
      p_ = nullptr;
  }
  // Two copies would free the same block twice.
  Decoded(const Decoded&) = delete;
  Decoded& operator=(const Decoded&) = delete;
  ~Decoded() {
    if (p_) LocalFree(p_);
  }
  const T* get() const { return static_cast<const T*>(p_); }

 private:
  void* p_ = nullptr;
};

const CERT_EXTENSION* extension(const CERT_INFO* info, LPCSTR oid) {
  return CertFindExtension(oid, info->cExtension, info->rgExtension);
}

std::string rdnValue(const CERT_RDN_ATTR& a) {
  // The length counts the closing NUL, so 1 means an empty value. "Navo" gives 5: five wide
  // characters are written, then the string is cut to 4.
  const DWORD n = CertRDNValueToStrW(a.dwValueType, const_cast<CERT_RDN_VALUE_BLOB*>(&a.Value), nullptr, 0);
  if (n <= 1) return "";
  std::wstring w(n, L'\0');
  CertRDNValueToStrW(a.dwValueType, const_cast<CERT_RDN_VALUE_BLOB*>(&a.Value), w.data(), n);
  w.resize(n - 1);
  return narrow(w);
}

}  // namespace

Result<Certificate> Certificate::parse(std::string_view der) {
  auto native = std::make_shared<Native>();
  native->c = CertCreateCertificateContext(kEncoding, reinterpret_cast<const BYTE*>(der.data()),
                                           static_cast<DWORD>(der.size()));
  if (!native->c) return fail(lastError());
  const CERT_INFO* info = native->c->pCertInfo;

  Certificate c;
  DWORD n = 0;
  // The first call, without a buffer, asks for the size and the second writes the encoding. That
  // size may be an overestimate, so spki_ is cut to the count actually written; stray bytes at the
  // end would change spkiHash.
  if (!CryptEncodeObjectEx(kEncoding, X509_PUBLIC_KEY_INFO, &info->SubjectPublicKeyInfo, 0, nullptr,
                           nullptr, &n))
    return fail("the certificate's public key can't be read: " + lastError());
  c.spki_.resize(n);
  if (!CryptEncodeObjectEx(kEncoding, X509_PUBLIC_KEY_INFO, &info->SubjectPublicKeyInfo, 0, nullptr,
                           c.spki_.data(), &n))
    return fail("the certificate's public key can't be read: " + lastError());
  c.spki_.resize(n);

  Decoded<CERT_NAME_INFO> name(X509_NAME, info->Subject.pbData, info->Subject.cbData);
  if (!name.get()) return fail("the certificate's subject can't be read: " + lastError());
  for (DWORD i = 0; i < name.get()->cRDN; ++i) {
    const CERT_RDN& rdn = name.get()->rgRDN[i];
    for (DWORD j = 0; j < rdn.cRDNAttr; ++j)
      c.subject_.push_back({rdn.rgRDNAttr[j].pszObjId, rdnValue(rdn.rgRDNAttr[j]), static_cast<int>(i)});
  }

  if (const auto* e = extension(info, szOID_ENHANCED_KEY_USAGE)) {
    Decoded<CERT_ENHKEY_USAGE> eku(X509_ENHANCED_KEY_USAGE, e->Value.pbData, e->Value.cbData);
    // A usage extension that can't be decoded leaves the list empty, and checkSigner then refuses
    // the certificate as a leaf for want of the code-signing EKU.
    if (eku.get())
      for (DWORD i = 0; i < eku.get()->cUsageIdentifier; ++i)
        c.ekus_.push_back(eku.get()->rgpszUsageIdentifier[i]);
  }
  if (const auto* e = extension(info, szOID_BASIC_CONSTRAINTS2)) {
    Decoded<CERT_BASIC_CONSTRAINTS2_INFO> bc(X509_BASIC_CONSTRAINTS2, e->Value.pbData, e->Value.cbData);
    c.isCA_ = bc.get() && bc.get()->fCA;
  }
  if (const auto* e = extension(info, szOID_KEY_USAGE)) {
    Decoded<CRYPT_BIT_BLOB> ku(X509_KEY_USAGE, e->Value.pbData, e->Value.cbData);
    // An extension that is present but unreadable or empty gives false, not "no value": checkLink
    // refuses an issuer on false but lets a missing extension pass.
    c.mayCertSign_ = ku.get() && ku.get()->cbData > 0 &&
                     (ku.get()->pbData[0] & CERT_KEY_CERT_SIGN_KEY_USAGE) != 0;
  }
  c.native_ = std::move(native);
  return c;
}

Result<bool> Certificate::signedBy(const Certificate& issuer) const {
  if (CryptVerifyCertificateSignatureEx(
          0, X509_ASN_ENCODING, CRYPT_VERIFY_CERT_SIGN_SUBJECT_CERT,
          const_cast<CERT_CONTEXT*>(native_->c), CRYPT_VERIFY_CERT_SIGN_ISSUER_CERT,
          const_cast<CERT_CONTEXT*>(issuer.native_->c), 0, nullptr))
    return true;
  const DWORD code = GetLastError();
  // A signature made with another key fails as a bad signature, or, when its
  // value happens to lie beyond the issuer's modulus (about half of all
  // foreign RSA signatures), as bad data; Wine then says NTE_FAIL.
  if (code == static_cast<DWORD>(NTE_BAD_SIGNATURE) || code == static_cast<DWORD>(NTE_BAD_DATA) ||
      code == static_cast<DWORD>(NTE_FAIL))
    return false;
  // lastError reads the code from the thread again, so the saved one is put back first.
  SetLastError(code);
  return fail("the signature can't be checked: " + lastError());
}

}  // namespace navo
