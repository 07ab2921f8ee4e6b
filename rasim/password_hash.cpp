// SPDX-License-Identifier: Apache-2.0
#include "rasim/password_hash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace orv::rasim {

namespace {

constexpr size_t kSaltLength = 16;
constexpr size_t kHashLength = 32;

bool Derive(const std::string& password, const std::vector<unsigned char>& salt, int64_t iterations,
            std::vector<unsigned char>& out) {
  if (iterations <= 0 || iterations > 10'000'000) {
    return false;
  }
  out.assign(kHashLength, 0);
  return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                           static_cast<int>(salt.size()), static_cast<int>(iterations),
                           EVP_sha256(), static_cast<int>(out.size()), out.data()) == 1;
}

}  // namespace

PasswordHash HashPassword(const std::string& password, int64_t iterations) {
  PasswordHash result;
  result.salt.assign(kSaltLength, 0);
  if (RAND_bytes(result.salt.data(), static_cast<int>(result.salt.size())) != 1 ||
      !Derive(password, result.salt, iterations, result.hash)) {
    return {};
  }
  result.iterations = iterations;
  return result;
}

bool VerifyPassword(const std::string& password, const PasswordHash& stored) {
  std::vector<unsigned char> candidate;
  if (stored.hash.size() != kHashLength ||
      !Derive(password, stored.salt, stored.iterations, candidate)) {
    return false;
  }
  return CRYPTO_memcmp(candidate.data(), stored.hash.data(), kHashLength) == 0;
}

}  // namespace orv::rasim
