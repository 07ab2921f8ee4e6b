// SPDX-License-Identifier: Apache-2.0
#include "internal/rsa_key.h"

#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "internal/der.h"
#include "internal/guard.h"
#include "internal/password.h"

namespace tq {
namespace {

constexpr unsigned int kPublicExponent = 65537;

// The PKCS#8 protection that stored key files and their readers expect: PBES2 with
// PBKDF2-HMAC-SHA1 (the default PRF, so the parameters carry no PRF field), 2048 iterations,
// an 8-byte salt, and DES-EDE3-CBC. OpenSSL 3's PEM writer would choose HMAC-SHA256 and a
// longer salt, so the structure is built explicitly.
constexpr int kPbkdf2Iterations = 2048;
constexpr int kSaltLength = 8;
constexpr char kPemCipher[] = "DES-EDE3-CBC";

using EvpCipherPtr = OsslPtr<EVP_CIPHER, EVP_CIPHER_free>;
using X509AlgorPtr = OsslPtr<X509_ALGOR, X509_ALGOR_free>;

bool IsRsaKey(const EVP_PKEY* key) { return key != nullptr && EVP_PKEY_is_a(key, "RSA"); }

// ReadBio returns everything written to the memory stream |bio|.
std::string ReadBio(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  if (size <= 0 || data == nullptr) {
    return {};
  }
  return std::string(data, static_cast<std::size_t>(size));
}

// Base64DecodeDer decodes |base64| with the library's coder; false when it is malformed.
bool Base64DecodeDer(const TQBytes& base64, TQBytes* der) {
  return TQBase64Decode(&base64, der) == TQ_OK && !der->empty();
}

// ReaderPasswordCb hands the password to the PEM reader and, like the readers these key files
// have always met, refuses an empty one, so an encrypted key never opens with an empty password.
int ReaderPasswordCb(char* buf, int size, int rwflag, void* password) {
  const int length = passwd_cb(buf, size, rwflag, password);
  return length > 0 ? length : -1;
}

}  // namespace

int passwd_cb(char* buf, int size, int /*rwflag*/, void* password) {
  if (password == nullptr || buf == nullptr || size <= 0) {
    return -1;
  }
  const auto* text = static_cast<const std::string*>(password);
  const int length = static_cast<int>(std::min<std::size_t>(text->size(), size));
  std::memcpy(buf, text->data(), static_cast<std::size_t>(length));
  return length;
}

int GenerateKeyPair(int bits, EvpPkeyPtr* out) {
  EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  if (!ctx) {
    return TQ_ERR_NO_MEMORY;
  }
  BignumPtr exponent(BN_new());
  if (!exponent || BN_set_word(exponent.get(), kPublicExponent) != 1) {
    return TQ_ERR_NO_MEMORY;
  }
  if (EVP_PKEY_keygen_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), bits) <= 0 ||
      EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), exponent.get()) <= 0) {
    return TQ_ERR_KEY_GENERATION;
  }
  EVP_PKEY* key = nullptr;
  if (EVP_PKEY_generate(ctx.get(), &key) <= 0 || key == nullptr) {
    return TQ_ERR_KEY_GENERATION;
  }
  out->reset(key);
  return TQ_OK;
}

int GenerateEncryptedKey(int bits, const std::string& password, EvpPkeyPtr* key, TQBytes* pem) {
  EvpPkeyPtr generated;
  int rc = GenerateKeyPair(bits, &generated);
  if (rc != TQ_OK) {
    return rc;
  }
  std::string text;
  rc = EncodePriKey(generated.get(), password, &text);
  if (rc != TQ_OK) {
    return rc;
  }
  TQBytes bytes(text.begin(), text.end());
  *pem = std::move(bytes);
  *key = std::move(generated);
  return TQ_OK;
}

int EncodePriKey(EVP_PKEY* key, const std::string& password, std::string* out) {
  EvpCipherPtr cipher(EVP_CIPHER_fetch(nullptr, kPemCipher, nullptr));
  if (!cipher) {
    return TQ_ERR_NO_CIPHER;
  }
  if (key == nullptr) {
    return TQ_ERR_BAD_KEY;
  }
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio) {
    return TQ_ERR_NO_MEMORY;
  }
  Pkcs8PrivKeyInfoPtr info(EVP_PKEY2PKCS8(key));
  if (!info) {
    return TQ_ERR_BAD_KEY;
  }
  // A null salt and IV make OpenSSL draw them at random with the lengths asked for.
  X509AlgorPtr pbe(PKCS5_pbe2_set_iv(cipher.get(), kPbkdf2Iterations, nullptr, kSaltLength, nullptr,
                                     NID_hmacWithSHA1));
  if (!pbe) {
    return TQ_ERR_NO_MEMORY;
  }
  X509SigPtr encrypted(
      PKCS8_set0_pbe(password.data(), static_cast<int>(password.size()), info.get(), pbe.get()));
  if (!encrypted) {
    return TQ_ERR_FAILED;
  }
  pbe.release();  // now owned by |encrypted|
  if (PEM_write_bio_PKCS8(bio.get(), encrypted.get()) != 1) {
    return TQ_ERR_FAILED;
  }
  *out = ReadBio(bio.get());
  return TQ_OK;
}

int DecodePriKey(const std::string& text, const std::string& password, EvpPkeyPtr* out) {
  // A negative length would make the stream read up to a NUL instead.
  if (text.size() > static_cast<std::size_t>(INT_MAX)) {
    return TQ_ERR_BAD_KEY;
  }
  BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  if (!bio) {
    return TQ_ERR_NO_MEMORY;
  }
  // The reader asks for the password only for encrypted blocks.
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio.get(), nullptr, ReaderPasswordCb,
                                          const_cast<std::string*>(&password));
  if (key == nullptr) {
    return TQ_ERR_BAD_KEY;
  }
  out->reset(key);
  return TQ_OK;
}

int DecodePubKey(const TQBytes& base64, EvpPkeyPtr* out) {
  TQBytes der;
  if (Base64DecodeDer(base64, &der)) {
    const unsigned char* p = der.data();
    out->reset(d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size())));
  }
  return TQ_OK;
}

int DecodePubKeyEX(const TQBytes& base64, EvpPkeyPtr* out) {
  TQBytes der;
  if (Base64DecodeDer(base64, &der)) {
    const unsigned char* p = der.data();
    out->reset(d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(der.size())));
  }
  return TQ_OK;
}

int DecodePriKeyEX(const TQBytes& base64, EvpPkeyPtr* out) {
  TQBytes der;
  if (Base64DecodeDer(base64, &der)) {
    const unsigned char* p = der.data();
    out->reset(d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(der.size())));
  }
  return TQ_OK;
}

int GetPublicKey(EVP_PKEY* key, EvpPkeyPtr* out) {
  if (!IsRsaKey(key)) {
    return TQ_ERR_NO_MEMORY;
  }
  BIGNUM* n = nullptr;
  BIGNUM* e = nullptr;
  EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n);
  EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &e);
  BignumPtr modulus(n);
  BignumPtr exponent(e);
  if (!modulus || !exponent) {
    return TQ_ERR_NO_MEMORY;
  }
  // The public half is a key object of its own holding only n and e, so that nothing taking a
  // public key from it can reach the private parts.
  OsslPtr<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free> builder(OSSL_PARAM_BLD_new());
  if (!builder ||
      OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, modulus.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, exponent.get()) != 1) {
    return TQ_ERR_NO_MEMORY;
  }
  OsslPtr<OSSL_PARAM, OSSL_PARAM_free> params(OSSL_PARAM_BLD_to_param(builder.get()));
  EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  if (!params || !ctx) {
    return TQ_ERR_NO_MEMORY;
  }
  EVP_PKEY* public_key = nullptr;
  if (EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
      EVP_PKEY_fromdata(ctx.get(), &public_key, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0 ||
      public_key == nullptr) {
    return TQ_ERR_KEY_GENERATION;
  }
  out->reset(public_key);
  return TQ_OK;
}

}  // namespace tq

int TQGenerateRSAKey(int bits, const std::string* password, TQBytes* out) {
  return tq::Guarded([&]() -> int {
    CryptInit();
    if (password == nullptr || out == nullptr) {
      return TQ_ERR_INVALID_ARG;
    }
    tq::EvpPkeyPtr key;
    return tq::GenerateEncryptedKey(bits, tq::CutPassword(*password, tq::kPasswordBuffer128), &key,
                                    out);
  });
}

int TQGenerateRSAKeyEX(int bits, TQBytes* out) {
  return tq::Guarded([&]() -> int {
    CryptInit();
    if (out == nullptr) {
      return TQ_ERR_INVALID_ARG;
    }
    tq::EvpPkeyPtr key;
    const int rc = tq::GenerateKeyPair(bits, &key);
    if (rc != TQ_OK) {
      return rc;
    }
    // i2d_PrivateKey writes an RSA key as PKCS#1 RSAPrivateKey.
    return tq::EncodeBase64Der(i2d_PrivateKey, key.get(), out);
  });
}

int TQGetPubKeyFromPriKey(const TQBytes* private_key, TQBytes* out) {
  return tq::Guarded([&]() -> int {
    CryptInit();
    if (private_key == nullptr || out == nullptr) {
      return TQ_ERR_INVALID_ARG;
    }
    tq::EvpPkeyPtr key;
    tq::DecodePriKeyEX(*private_key, &key);
    if (!key) {
      return TQ_ERR_BAD_KEY;
    }
    tq::EvpPkeyPtr public_key;
    const int rc = tq::GetPublicKey(key.get(), &public_key);
    if (rc != TQ_OK) {
      return rc;
    }
    // i2d_PublicKey writes an RSA key as PKCS#1 RSAPublicKey.
    return tq::EncodeBase64Der(i2d_PublicKey, public_key.get(), out);
  });
}
