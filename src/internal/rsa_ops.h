// SPDX-License-Identifier: Apache-2.0
// Digests, DigestInfo and the raw RSA operations with PKCS#1 v1.5 padding.
#ifndef TQCRYPTOLIB_INTERNAL_RSA_OPS_H
#define TQCRYPTOLIB_INTERNAL_RSA_OPS_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "TQCryptoLib.h"
#include "internal/ossl_ptr.h"

namespace tq {

// What a digest type outside the table means: SHA-1 for the digest operations, SHA-256 for the
// signing ones.
enum class UnlistedDigest { kSha1, kSha256 };

// DigestFor maps a digest type to its digest; |unlisted| says what any other value means.
const EVP_MD* DigestFor(int digest_type, UnlistedDigest unlisted);

// PrivateSign sets |*out| to the RSASSA-PKCS1-v1_5 signature (modulus length) of |data| with the
// digest |digest_type| (unlisted types mean SHA-256).
int PrivateSign(EVP_PKEY* key, const std::uint8_t* data, std::size_t length, int digest_type,
                TQBytes* out);

// The raw RSA operations with PKCS#1 v1.5 padding; |unused| is not read.
int PublicEncrypt(EVP_PKEY* key, const std::uint8_t* data, std::size_t length, int unused,
                  TQBytes* out);
int PrivateEncrypt(EVP_PKEY* key, const std::uint8_t* data, std::size_t length, int unused,
                   TQBytes* out);
int PrivateDecrypt(EVP_PKEY* key, const std::uint8_t* data, std::size_t length, int unused,
                   TQBytes* out);

// PureSignWithFileKey sets |*out| to the signature of |data| made with the PEM |key| read with
// |password| (cut to 1024 bytes). Returns TQ_ERR_BAD_KEY when an argument is absent or the key
// cannot be read.
int PureSignWithFileKey(const TQBytes* key, const std::string* password, const TQBytes* data,
                        int flags, int digest_type, TQBytes* out);

}  // namespace tq

#endif  // TQCRYPTOLIB_INTERNAL_RSA_OPS_H
