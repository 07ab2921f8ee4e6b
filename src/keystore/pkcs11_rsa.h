// SPDX-License-Identifier: Apache-2.0
// RSA keys between their two forms: the PKCS#11 attributes a token keeps, and OpenSSL's key
// objects and PKCS#1 DER.
#ifndef TQCRYPTOLIB_KEYSTORE_PKCS11_RSA_H
#define TQCRYPTOLIB_KEYSTORE_PKCS11_RSA_H

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <p11-kit/pkcs11.h>

#include <vector>

#include "TQCryptoLib.h"

namespace tq::keystore {

// The parts of an RSA private key: the PKCS#11 attribute and the OpenSSL parameter of each.
struct RsaPart {
  CK_ATTRIBUTE_TYPE attribute;
  const char* parameter;
};
inline constexpr RsaPart kRsaPrivateParts[] = {
    {CKA_MODULUS, OSSL_PKEY_PARAM_RSA_N},
    {CKA_PUBLIC_EXPONENT, OSSL_PKEY_PARAM_RSA_E},
    {CKA_PRIVATE_EXPONENT, OSSL_PKEY_PARAM_RSA_D},
    {CKA_PRIME_1, OSSL_PKEY_PARAM_RSA_FACTOR1},
    {CKA_PRIME_2, OSSL_PKEY_PARAM_RSA_FACTOR2},
    {CKA_EXPONENT_1, OSSL_PKEY_PARAM_RSA_EXPONENT1},
    {CKA_EXPONENT_2, OSSL_PKEY_PARAM_RSA_EXPONENT2},
    {CKA_COEFFICIENT, OSSL_PKEY_PARAM_RSA_COEFFICIENT1},
};

// RsaComponent sets |*out| to the parameter |name| of the RSA key |key| as unsigned big-endian
// bytes, the form of a PKCS#11 big integer. Returns false when the key has no such parameter.
bool RsaComponent(EVP_PKEY* key, const char* name, TQBytes* out);

// RsaPrivateValues sets |*values| to the parts of kRsaPrivateParts of |key|, in that order.
// Returns false when one is missing (a public key, or a key of another type).
bool RsaPrivateValues(EVP_PKEY* key, std::vector<TQBytes>* values);

// RsaPrivateKeyDer builds the PKCS#1 RSAPrivateKey DER from the values of kRsaPrivateParts, in
// that order; RsaPublicKeyDer the RSAPublicKey DER from a modulus and a public exponent. Both
// return 0 or TQ_KEYSTORE_FAILED for values that make no key.
int RsaPrivateKeyDer(const std::vector<TQBytes>& values, TQBytes* der);
int RsaPublicKeyDer(const TQBytes& modulus, const TQBytes& exponent, TQBytes* der);

// UnwrapRsaPrivateKey opens the PKCS#8 form of an RSA key that a token wrapped with
// CKM_AES_CBC_PAD under the AES-256 key |secret| and |iv|, and sets |*der| to its PKCS#1 DER.
// Returns 0 or TQ_KEYSTORE_FAILED. The plain PKCS#8 is wiped before it returns.
int UnwrapRsaPrivateKey(const TQBytes& wrapped, const unsigned char (&secret)[32],
                        const unsigned char (&iv)[16], TQBytes* der);

}  // namespace tq::keystore

#endif  // TQCRYPTOLIB_KEYSTORE_PKCS11_RSA_H
