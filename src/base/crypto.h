// Hashing and randomness for the whole program: SHA-256 and a cryptographic
// random source. OpenSSL's libcrypto on Linux, CNG (bcrypt) on Windows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace navo {

using Sha256Digest = std::array<std::uint8_t, 32>;

// The SHA-256 digest of the bytes. Both system providers are always there;
// should one ever fail, the program stops rather than carry on with a wrong
// digest.
Sha256Digest sha256(std::string_view data);

// SHA-256 over bytes that come in pieces (a download streamed to disk).
class Sha256Hasher {
 public:
  Sha256Hasher();
  ~Sha256Hasher();
  Sha256Hasher(const Sha256Hasher&) = delete;
  Sha256Hasher& operator=(const Sha256Hasher&) = delete;

  void update(std::string_view data);
  // The digest of everything given so far; the hasher is spent afterwards.
  Sha256Digest finish();

 private:
  void* state_ = nullptr;
};

// Lower-case hexadecimal, two digits per byte.
std::string hexLower(const void* data, std::size_t n);
inline std::string hexLower(const Sha256Digest& d) { return hexLower(d.data(), d.size()); }

// Fills the buffer from the system's cryptographic random source.
Result<> randomBytes(void* out, std::size_t n);

}  // namespace navo
