// The certificate reader on Linux: OpenSSL's libcrypto, opened on first use.
#include "base/libcrypto_posix.h"
#include "update/certificate.h"

namespace navo {

// Turns DER bytes into a Certificate through a table of libcrypto functions, and checks one
// certificate's signature with another's key. Parsing copies the key, subject and extensions into
// plain strings and flags, so reading those needs no OpenSSL object. The parsed X509 stays beside
// them for signedBy; copies of a Certificate share it, and the last one to go frees it. Native
// holds a reference to the function table, so the table must outlive it.
struct Certificate::Native {
  const LibCrypto& c;
  X509* x = nullptr;
  explicit Native(const LibCrypto& lib) : c(lib) {}
  ~Native() { c.X509_free(x); }
};

namespace {

std::string dotted(const LibCrypto& c, const ASN1_OBJECT* obj) {
  char buf[128];
  // OBJ_obj2txt returns the full length without the closing NUL, even when it had to cut the text.
  // So 127 characters fit in buf, while 128 need the second call with 129 bytes, trimmed back to
  // 128.
  const int n = c.OBJ_obj2txt(buf, sizeof buf, obj, 1);
  if (n <= 0) return "";
  if (n < static_cast<int>(sizeof buf)) return std::string(buf, n);
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  c.OBJ_obj2txt(big.data(), static_cast<int>(big.size()), obj, 1);
  big.resize(static_cast<std::size_t>(n));
  return big;
}

std::string utf8(const LibCrypto& c, const ASN1_STRING* s) {
  unsigned char* out = nullptr;
  const int n = c.ASN1_STRING_to_UTF8(&out, s);
  if (n < 0) return "";
  std::string v(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
  c.free(out);
  return v;
}

std::string openSSLReason(const LibCrypto& c) {
  const unsigned long code = c.ERR_get_error();
  // One failure can queue several errors: the first is reported and the rest are dropped, so that
  // a later failure doesn't report them as its own.
  c.ERR_clear_error();
  if (code == 0) return "not a DER-encoded X.509 certificate";
  const char* r = c.ERR_reason_error_string(code);
  return r ? r : "not a DER-encoded X.509 certificate";
}

}  // namespace

Result<Certificate> Certificate::parse(std::string_view der) {
  const LibCrypto& lib = *TRY(libcrypto());
  auto native = std::make_shared<Native>(lib);
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  native->x = lib.d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  if (!native->x) return fail(openSSLReason(lib));
  // d2i_X509 moves p past what it read, so p short of the end means that more bytes follow the
  // certificate.
  if (p != reinterpret_cast<const unsigned char*>(der.data()) + der.size())
    return fail("trailing bytes after the certificate");
  X509* x = native->x;

  Certificate c;
  unsigned char* spki = nullptr;
  const int n = lib.i2d_X509_PUBKEY(lib.X509_get_X509_PUBKEY(x), &spki);
  if (n <= 0) return fail("the certificate's public key can't be read: " + openSSLReason(lib));
  c.spki_.assign(reinterpret_cast<const char*>(spki), static_cast<std::size_t>(n));
  lib.free(spki);

  const X509_NAME* name = lib.X509_get_subject_name(x);
  for (int i = 0; i < lib.X509_NAME_entry_count(name); ++i) {
    const X509_NAME_ENTRY* e = lib.X509_NAME_get_entry(name, i);
    c.subject_.push_back({dotted(lib, lib.X509_NAME_ENTRY_get_object(e)),
                          utf8(lib, lib.X509_NAME_ENTRY_get_data(e)), lib.X509_NAME_ENTRY_set(e)});
  }

  if (auto* eku = static_cast<EXTENDED_KEY_USAGE*>(
          lib.X509_get_ext_d2i(x, NID_ext_key_usage, nullptr, nullptr))) {
    const auto* stack = reinterpret_cast<const OPENSSL_STACK*>(eku);
    for (int i = 0; i < lib.OPENSSL_sk_num(stack); ++i)
      c.ekus_.push_back(dotted(lib, static_cast<const ASN1_OBJECT*>(lib.OPENSSL_sk_value(stack, i))));
    lib.EXTENDED_KEY_USAGE_free(eku);
  }
  if (auto* bc = static_cast<BASIC_CONSTRAINTS*>(
          lib.X509_get_ext_d2i(x, NID_basic_constraints, nullptr, nullptr))) {
    c.isCA_ = bc->ca != 0;
    lib.BASIC_CONSTRAINTS_free(bc);
  }
  if (auto* ku = static_cast<ASN1_BIT_STRING*>(lib.X509_get_ext_d2i(x, NID_key_usage, nullptr, nullptr))) {
    // Bit 5 counts from the top of the first byte, mask 0x04. Without the extension mayCertSign_
    // stays empty, which checkLink accepts.
    c.mayCertSign_ = lib.ASN1_BIT_STRING_get_bit(ku, 5) == 1;  // keyCertSign
    lib.ASN1_BIT_STRING_free(ku);
  }
  lib.ERR_clear_error();
  c.native_ = std::move(native);
  return c;
}

Result<bool> Certificate::signedBy(const Certificate& issuer) const {
  const LibCrypto& lib = native_->c;
  EVP_PKEY* key = lib.X509_get0_pubkey(issuer.native_->x);
  if (!key) return fail("the issuer's public key can't be read: " + openSSLReason(lib));
  const int r = lib.X509_verify(native_->x, key);
  // A signature that doesn't verify can leave entries in the error queue, which openSSLReason
  // would later take for a new failure.
  lib.ERR_clear_error();
  return r == 1;
}

}  // namespace navo
