// SPDX-License-Identifier: Apache-2.0
// RSA key pairs and their external forms: encrypted PEM text and Base64 of PKCS#1 / SPKI DER.
#ifndef TQCRYPTOLIB_INTERNAL_RSA_KEY_H
#define TQCRYPTOLIB_INTERNAL_RSA_KEY_H

#include <string>

#include "TQCryptoLib.h"
#include "internal/ossl_ptr.h"

namespace tq {

// GenerateKeyPair sets |*out| to a new RSA key of |bits| bits with exponent 65537.
// Returns TQ_OK, TQ_ERR_NO_MEMORY or TQ_ERR_KEY_GENERATION.
int GenerateKeyPair(int bits, EvpPkeyPtr* out);

// EncodePriKey sets |*out| to |key| as PEM text of a PKCS#8 EncryptedPrivateKeyInfo (PBES2,
// PBKDF2-HMAC-SHA1 with 2048 iterations and an 8-byte salt, DES-EDE3-CBC) under |password|,
// ending in a line feed. Every byte of |password| is used (an empty password is allowed, but
// DecodePriKey refuses it). Returns TQ_OK, TQ_ERR_NO_CIPHER, TQ_ERR_NO_MEMORY, TQ_ERR_BAD_KEY
// for a missing or unencodable key, or TQ_ERR_FAILED when encryption or the PEM writer fails.
int EncodePriKey(EVP_PKEY* key, const std::string& password, std::string* out);

// GenerateEncryptedKey generates an RSA key of |bits| bits (GenerateKeyPair) and encodes it under
// |password| (EncodePriKey), delivering both the key object and its PEM text.
int GenerateEncryptedKey(int bits, const std::string& password, EvpPkeyPtr* key, TQBytes* pem);

// DecodePriKey sets |*out| to the first private key in the PEM |text| (encrypted or plain
// PKCS#8, or the traditional form, encrypted or not), decrypted with |password|. Blocks of other
// kinds before it are skipped. An encrypted key never opens with an empty password.
// Returns TQ_OK, TQ_ERR_NO_MEMORY, or TQ_ERR_BAD_KEY when no key can be read.
int DecodePriKey(const std::string& text, const std::string& password, EvpPkeyPtr* out);

// passwd_cb is the PEM reader's password callback for DecodePriKey: |password| points to the
// std::string password. Copies at most |size| bytes of it into |buf| and returns their number,
// or -1 when no password was given.
int passwd_cb(char* buf, int size, int rwflag, void* password);

// DecodePubKey, DecodePubKeyEX and DecodePriKeyEX read Base64 text of a DER
// SubjectPublicKeyInfo, PKCS#1 RSAPublicKey and PKCS#1 RSAPrivateKey. They always return TQ_OK;
// when the text does not decode, |*out| is left empty, so callers test the key.
int DecodePubKey(const TQBytes& base64, EvpPkeyPtr* out);
int DecodePubKeyEX(const TQBytes& base64, EvpPkeyPtr* out);
int DecodePriKeyEX(const TQBytes& base64, EvpPkeyPtr* out);

// GetPublicKey sets |*out| to a new key object holding only the modulus and public exponent of
// the RSA |key|. Returns TQ_OK, TQ_ERR_NO_MEMORY (not an RSA key, or no modulus or exponent) or
// TQ_ERR_KEY_GENERATION.
int GetPublicKey(EVP_PKEY* key, EvpPkeyPtr* out);

}  // namespace tq

#endif  // TQCRYPTOLIB_INTERNAL_RSA_KEY_H
