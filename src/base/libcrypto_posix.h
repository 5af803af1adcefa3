// OpenSSL's libcrypto, opened on first use: hashing, random bytes and
// certificates need it, but most runs of the program (the extension host,
// the page) never touch it and should not pay for loading it at start.
// Linux only; the Windows build uses the system's CNG and crypt32.
#pragma once

#include <openssl/asn1.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "base/dynlib.h"
#include "base/result.h"

namespace navo {

#define NAVO_LIBCRYPTO_FUNCTIONS(X)                                                              \
  X(ERR_get_error) X(ERR_clear_error) X(ERR_error_string_n) X(ERR_reason_error_string)          \
  X(CRYPTO_free) X(EVP_Digest) X(EVP_sha256) X(EVP_MD_CTX_new) X(EVP_MD_CTX_free)                \
  X(EVP_DigestInit_ex) X(EVP_DigestUpdate) X(EVP_DigestFinal_ex) X(RAND_bytes)                   \
  X(OBJ_obj2txt) X(ASN1_STRING_to_UTF8) X(ASN1_BIT_STRING_get_bit) X(ASN1_BIT_STRING_free)       \
  X(OPENSSL_sk_num) X(OPENSSL_sk_value) X(d2i_X509) X(X509_free) X(i2d_X509_PUBKEY)              \
  X(X509_get_X509_PUBKEY) X(X509_get_subject_name) X(X509_NAME_entry_count)                      \
  X(X509_NAME_get_entry) X(X509_NAME_ENTRY_get_object) X(X509_NAME_ENTRY_get_data)               \
  X(X509_NAME_ENTRY_set) X(X509_get_ext_d2i) X(EXTENDED_KEY_USAGE_free)                          \
  X(BASIC_CONSTRAINTS_free) X(X509_get0_pubkey) X(X509_verify)

// The functions of libcrypto this program calls, by their own names.
struct LibCrypto {
  DynamicLibrary lib;
#define NAVO_LIBCRYPTO_MEMBER(f) decltype(&::f) f = nullptr;
  NAVO_LIBCRYPTO_FUNCTIONS(NAVO_LIBCRYPTO_MEMBER)
#undef NAVO_LIBCRYPTO_MEMBER

  // OPENSSL_free, which is a macro.
  void free(void* p) const { CRYPTO_free(p, OPENSSL_FILE, OPENSSL_LINE); }
};

// Loaded by the first caller and kept for the life of the process (another
// thread may still be inside it while static objects are destroyed).
const Result<const LibCrypto*>& libcrypto();

}  // namespace navo
