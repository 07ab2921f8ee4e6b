// SPDX-License-Identifier: Apache-2.0
// A key and an IV derived from a password with PBKDF2-HMAC-SHA1.
#include <openssl/evp.h>

#include <climits>
#include <string>
#include <utility>

#include "TQCryptoLib.h"
#include "internal/guard.h"
#include "internal/password.h"

namespace tq {
namespace {

// Derive fills |*key| and then |*iv| from one derivation of their combined length, so the IV
// continues where the key ends.
int Derive(const std::string& password, const TQBytes& salt, std::int32_t iterations, TQBytes* key,
           TQBytes* iv) {
  if (iterations < 1 || salt.size() > INT_MAX || key->size() > INT_MAX ||
      iv->size() > INT_MAX - key->size()) {
    return TQ_ERR_INVALID_ARG;
  }
  const std::size_t total = key->size() + iv->size();
  if (total == 0) {
    return TQ_OK;
  }
  CryptInit();
  const std::string pass = CutPassword(password, kPasswordBuffer1024);
  TQBytes derived(total);
  if (PKCS5_PBKDF2_HMAC_SHA1(pass.data(), static_cast<int>(pass.size()), salt.data(),
                             static_cast<int>(salt.size()), iterations, static_cast<int>(total),
                             derived.data()) != 1) {
    return TQ_ERR_FAILED;
  }
  const auto key_end = derived.begin() + static_cast<std::ptrdiff_t>(key->size());
  TQBytes key_bytes(derived.begin(), key_end);
  TQBytes iv_bytes(key_end, derived.end());
  *key = std::move(key_bytes);
  *iv = std::move(iv_bytes);
  return TQ_OK;
}

}  // namespace
}  // namespace tq

int TQPKCS5_PBKDF2_gen_keyiv(const std::string* password, const TQBytes* salt,
                             std::int32_t iterations, TQBytes* key, TQBytes* iv) {
  return tq::Guarded([&]() -> int {
    if (password == nullptr || salt == nullptr || key == nullptr || iv == nullptr) {
      return TQ_ERR_INVALID_ARG;
    }
    return tq::Derive(*password, *salt, iterations, key, iv);
  });
}
