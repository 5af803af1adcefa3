// The certificate reader on Linux: OpenSSL's libcrypto.
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "update/certificate.h"

namespace navo {

struct Certificate::Native {
  X509* x = nullptr;
  ~Native() { X509_free(x); }
};

namespace {

std::string dotted(const ASN1_OBJECT* obj) {
  char buf[128];
  const int n = OBJ_obj2txt(buf, sizeof buf, obj, 1);
  if (n <= 0) return "";
  if (n < static_cast<int>(sizeof buf)) return std::string(buf, n);
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  OBJ_obj2txt(big.data(), static_cast<int>(big.size()), obj, 1);
  big.resize(static_cast<std::size_t>(n));
  return big;
}

std::string utf8(const ASN1_STRING* s) {
  unsigned char* out = nullptr;
  const int n = ASN1_STRING_to_UTF8(&out, s);
  if (n < 0) return "";
  std::string v(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
  OPENSSL_free(out);
  return v;
}

std::string openSSLReason() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "not a DER-encoded X.509 certificate";
  const char* r = ERR_reason_error_string(code);
  return r ? r : "not a DER-encoded X.509 certificate";
}

}  // namespace

Result<Certificate> Certificate::parse(std::string_view der) {
  auto native = std::make_shared<Native>();
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  native->x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  if (!native->x) return fail(openSSLReason());
  if (p != reinterpret_cast<const unsigned char*>(der.data()) + der.size())
    return fail("trailing bytes after the certificate");
  X509* x = native->x;

  Certificate c;
  unsigned char* spki = nullptr;
  const int n = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(x), &spki);
  if (n <= 0) return fail("the certificate's public key can't be read: " + openSSLReason());
  c.spki_.assign(reinterpret_cast<const char*>(spki), static_cast<std::size_t>(n));
  OPENSSL_free(spki);

  const X509_NAME* name = X509_get_subject_name(x);
  for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
    const X509_NAME_ENTRY* e = X509_NAME_get_entry(name, i);
    c.subject_.push_back({dotted(X509_NAME_ENTRY_get_object(e)), utf8(X509_NAME_ENTRY_get_data(e)),
                          X509_NAME_ENTRY_set(e)});
  }

  if (auto* eku = static_cast<EXTENDED_KEY_USAGE*>(
          X509_get_ext_d2i(x, NID_ext_key_usage, nullptr, nullptr))) {
    for (int i = 0; i < sk_ASN1_OBJECT_num(eku); ++i)
      c.ekus_.push_back(dotted(sk_ASN1_OBJECT_value(eku, i)));
    EXTENDED_KEY_USAGE_free(eku);
  }
  if (auto* bc = static_cast<BASIC_CONSTRAINTS*>(
          X509_get_ext_d2i(x, NID_basic_constraints, nullptr, nullptr))) {
    c.isCA_ = bc->ca != 0;
    BASIC_CONSTRAINTS_free(bc);
  }
  if (auto* ku = static_cast<ASN1_BIT_STRING*>(X509_get_ext_d2i(x, NID_key_usage, nullptr, nullptr))) {
    c.mayCertSign_ = ASN1_BIT_STRING_get_bit(ku, 5) == 1;  // keyCertSign
    ASN1_BIT_STRING_free(ku);
  }
  ERR_clear_error();
  c.native_ = std::move(native);
  return c;
}

Result<bool> Certificate::signedBy(const Certificate& issuer) const {
  EVP_PKEY* key = X509_get0_pubkey(issuer.native_->x);
  if (!key) return fail("the issuer's public key can't be read: " + openSSLReason());
  const int r = X509_verify(native_->x, key);
  ERR_clear_error();
  return r == 1;
}

}  // namespace navo
