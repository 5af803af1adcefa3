// The crypto seam on Windows: CNG (BCryptCreateHash for SHA-256, and
// BCryptGenRandom with the system's preferred generator).
#include "base/crypto.h"
#include "base/win.h"

#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace navo {
namespace {

// Computes SHA-256 digests and fills buffers with random bytes through CNG. A hasher takes its
// hash object from the shared provider when constructed, accepts input in pieces through update(),
// yields the digest from finish() and frees the object when destroyed; sha256() runs that sequence
// for data already in memory. Hashing failures abort the process through die(), while
// randomBytes() returns its failure as an error.
[[noreturn]] void die(const char* what, NTSTATUS st) {
  std::fprintf(stderr, "sha256: %s failed (0x%08lx)\n", what, static_cast<unsigned long>(st));
  std::abort();
}

// Opened once and kept for the life of the process; a provider handle may be
// shared by threads, each hash object is per call.
BCRYPT_ALG_HANDLE sha256Provider() {
  static const BCRYPT_ALG_HANDLE h = [] {
    BCRYPT_ALG_HANDLE alg = nullptr;
    const NTSTATUS st = BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    if (!BCRYPT_SUCCESS(st)) die("BCryptOpenAlgorithmProvider", st);
    return alg;
  }();
  return h;
}

}  // namespace

Sha256Hasher::Sha256Hasher() {
  BCRYPT_HASH_HANDLE hash = nullptr;
  // With no object buffer given, CNG allocates the hash object's memory itself and releases it in
  // BCryptDestroyHash.
  const NTSTATUS st = BCryptCreateHash(sha256Provider(), &hash, nullptr, 0, nullptr, 0, 0);
  if (!BCRYPT_SUCCESS(st)) die("BCryptCreateHash", st);
  state_ = hash;
}

Sha256Hasher::~Sha256Hasher() {
  if (state_) BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(state_));
}

void Sha256Hasher::update(std::string_view data) {
  auto* p = reinterpret_cast<PUCHAR>(const_cast<char*>(data.data()));
  std::size_t left = data.size();
  while (left > 0) {
    // CNG lengths are 32-bit, so a plain cast would cut 5 GiB down to 1 GiB; steps of at most 1
    // GiB cover it in five calls.
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(left, 1u << 30));
    const NTSTATUS st = BCryptHashData(static_cast<BCRYPT_HASH_HANDLE>(state_), p, chunk, 0);
    if (!BCRYPT_SUCCESS(st)) die("BCryptHashData", st);
    p += chunk;
    left -= chunk;
  }
}

Sha256Digest Sha256Hasher::finish() {
  Sha256Digest out{};
  // CNG wants the output length to equal the hash length, 32 bytes for SHA-256. A hash created
  // without the reusable flag takes no more data after this.
  const NTSTATUS st = BCryptFinishHash(static_cast<BCRYPT_HASH_HANDLE>(state_), out.data(),
                                       static_cast<ULONG>(out.size()), 0);
  if (!BCRYPT_SUCCESS(st)) die("BCryptFinishHash", st);
  return out;
}

Sha256Digest sha256(std::string_view data) {
  Sha256Hasher h;
  h.update(data);
  return h.finish();
}

Result<> randomBytes(void* out, std::size_t n) {
  auto* p = static_cast<PUCHAR>(out);
  while (n > 0) {
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(n, 1u << 30));
    // The system-preferred flag requires a null algorithm handle.
    const NTSTATUS st = BCryptGenRandom(nullptr, p, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(st)) {
      char code[16];
      std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(st));
      return failf("random bytes: BCryptGenRandom failed (%s)", code);
    }
    p += chunk;
    n -= chunk;
  }
  return {};
}

}  // namespace navo
