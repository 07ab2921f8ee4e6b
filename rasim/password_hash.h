// SPDX-License-Identifier: Apache-2.0
// Salted, slow password hashes (PBKDF2-HMAC-SHA256) for the service's accounts.
#ifndef ORV_RASIM_PASSWORD_HASH_H
#define ORV_RASIM_PASSWORD_HASH_H

#include <cstdint>
#include <string>
#include <vector>

namespace orv::rasim {

struct PasswordHash {
  std::vector<unsigned char> salt;
  std::vector<unsigned char> hash;
  int64_t iterations = 0;
};

inline constexpr int64_t kPasswordIterations = 120000;

// HashPassword derives a hash of |password| with a new random 16-byte salt; it returns an empty
// hash when the random source or the derivation fails.
PasswordHash HashPassword(const std::string& password, int64_t iterations = kPasswordIterations);

// VerifyPassword derives again with the stored salt and count and compares in constant time.
bool VerifyPassword(const std::string& password, const PasswordHash& stored);

}  // namespace orv::rasim

#endif  // ORV_RASIM_PASSWORD_HASH_H
