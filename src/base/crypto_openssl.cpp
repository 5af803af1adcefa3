// The crypto seam on Linux: OpenSSL's libcrypto (EVP_Digest, RAND_bytes),
// opened on the first call.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "base/crypto.h"
#include "base/libcrypto_posix.h"

namespace navo {
namespace {

std::string lastOpenSSLError(const LibCrypto& c) {
  const unsigned long code = c.ERR_get_error();
  if (code == 0) return "unknown OpenSSL error";
  char buf[256];
  c.ERR_error_string_n(code, buf, sizeof buf);
  return buf;
}

[[noreturn]] void hashFailed(const std::string& why) {
  std::fprintf(stderr, "sha256: %s\n", why.c_str());
  std::abort();
}

// The library for hashing, which has no way to fail.
const LibCrypto& hashing() {
  const auto& c = libcrypto();
  if (!c) hashFailed(c.error().message());
  return **c;
}

EVP_MD_CTX* context(void* state) { return static_cast<EVP_MD_CTX*>(state); }

}  // namespace

Sha256Digest sha256(std::string_view data) {
  const LibCrypto& c = hashing();
  Sha256Digest out{};
  unsigned int len = 0;
  if (c.EVP_Digest(data.data(), data.size(), out.data(), &len, c.EVP_sha256(), nullptr) != 1 ||
      len != out.size())
    hashFailed(lastOpenSSLError(c));
  return out;
}

Sha256Hasher::Sha256Hasher() {
  const LibCrypto& c = hashing();
  state_ = c.EVP_MD_CTX_new();
  if (!state_ || c.EVP_DigestInit_ex(context(state_), c.EVP_sha256(), nullptr) != 1)
    hashFailed(lastOpenSSLError(c));
}

Sha256Hasher::~Sha256Hasher() { hashing().EVP_MD_CTX_free(context(state_)); }

void Sha256Hasher::update(std::string_view data) {
  const LibCrypto& c = hashing();
  if (c.EVP_DigestUpdate(context(state_), data.data(), data.size()) != 1) hashFailed(lastOpenSSLError(c));
}

Sha256Digest Sha256Hasher::finish() {
  const LibCrypto& c = hashing();
  Sha256Digest out{};
  unsigned int len = 0;
  if (c.EVP_DigestFinal_ex(context(state_), out.data(), &len) != 1 || len != out.size())
    hashFailed(lastOpenSSLError(c));
  return out;
}

Result<> randomBytes(void* out, std::size_t n) {
  const auto& loaded = libcrypto();
  if (!loaded) return failf("random bytes: %s", loaded.error().message());
  const LibCrypto& c = **loaded;
  auto* p = static_cast<unsigned char*>(out);
  while (n > 0) {
    const int chunk = static_cast<int>(std::min<std::size_t>(n, INT_MAX));
    if (c.RAND_bytes(p, chunk) != 1) return failf("random bytes: %s", lastOpenSSLError(c));
    p += chunk;
    n -= static_cast<std::size_t>(chunk);
  }
  return {};
}

}  // namespace navo
