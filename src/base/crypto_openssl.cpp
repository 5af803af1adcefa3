// The crypto seam on Linux: OpenSSL's libcrypto (EVP_Digest, RAND_bytes).
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "base/crypto.h"

namespace navo {
namespace {

std::string lastOpenSSLError() {
  const unsigned long code = ERR_get_error();
  if (code == 0) return "unknown OpenSSL error";
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return buf;
}

}  // namespace

Sha256Digest sha256(std::string_view data) {
  Sha256Digest out{};
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_sha256(), nullptr) != 1 ||
      len != out.size()) {
    std::fprintf(stderr, "sha256: %s\n", lastOpenSSLError().c_str());
    std::abort();
  }
  return out;
}

Sha256Hasher::Sha256Hasher() : state_(EVP_MD_CTX_new()) {
  if (!state_ || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(state_), EVP_sha256(), nullptr) != 1) {
    std::fprintf(stderr, "sha256: %s\n", lastOpenSSLError().c_str());
    std::abort();
  }
}

Sha256Hasher::~Sha256Hasher() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(state_)); }

void Sha256Hasher::update(std::string_view data) {
  if (EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(state_), data.data(), data.size()) != 1) {
    std::fprintf(stderr, "sha256: %s\n", lastOpenSSLError().c_str());
    std::abort();
  }
}

Sha256Digest Sha256Hasher::finish() {
  Sha256Digest out{};
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(state_), out.data(), &len) != 1 ||
      len != out.size()) {
    std::fprintf(stderr, "sha256: %s\n", lastOpenSSLError().c_str());
    std::abort();
  }
  return out;
}

Result<> randomBytes(void* out, std::size_t n) {
  auto* p = static_cast<unsigned char*>(out);
  while (n > 0) {
    const int chunk = static_cast<int>(std::min<std::size_t>(n, INT_MAX));
    if (RAND_bytes(p, chunk) != 1) return failf("random bytes: %s", lastOpenSSLError());
    p += chunk;
    n -= static_cast<std::size_t>(chunk);
  }
  return {};
}

}  // namespace navo
