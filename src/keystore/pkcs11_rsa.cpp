// SPDX-License-Identifier: Apache-2.0
#include "keystore/pkcs11_rsa.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/param_build.h>
#include <openssl/x509.h>

#include <iterator>

#include "internal/der.h"
#include "internal/ossl_ptr.h"

namespace tq::keystore {
namespace {

using ParamBldPtr = OsslPtr<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>;
using ParamPtr = OsslPtr<OSSL_PARAM, OSSL_PARAM_free>;
using orv::base::EvpCipherCtxPtr;

// Converts RSA keys between lists of big-endian integers and PKCS#1 DER, and decrypts wrapped
// PKCS#8 keys into the same DER. RsaPrivateValues reads a key's integers in the order of
// kRsaPrivateParts, and RsaPrivateKeyDer pairs values with names by that same order, so the output
// of one can feed the other. Both DER builders meet in RsaDer, which replaces the caller's output
// only on success.
TQBytes BignumBytes(const BIGNUM* number) {
  TQBytes bytes(static_cast<std::size_t>(BN_num_bytes(number)));
  BN_bn2bin(number, bytes.data());
  return bytes;
}

// RsaDer builds a key object from the PKCS#11 attribute values |values|, in the order of
// |names|, and delivers its PKCS#1 DER (private or public by |selection|).
int RsaDer(const std::vector<const char*>& names, const std::vector<TQBytes>& values, int selection,
           TQBytes* der) {
  ParamBldPtr builder(OSSL_PARAM_BLD_new());
  // The builder keeps only pointers to the pushed numbers until OSSL_PARAM_BLD_to_param runs, so
  // they must stay alive here past the loop.
  std::vector<BignumPtr> numbers;
  if (!builder || names.size() != values.size()) {
    return TQ_KEYSTORE_FAILED;
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    numbers.emplace_back(BN_bin2bn(values[i].data(), static_cast<int>(values[i].size()), nullptr));
    if (!numbers.back() ||
        OSSL_PARAM_BLD_push_BN(builder.get(), names[i], numbers.back().get()) != 1) {
      return TQ_KEYSTORE_FAILED;
    }
  }
  ParamPtr params(OSSL_PARAM_BLD_to_param(builder.get()));
  EvpPkeyCtxPtr context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* raw = nullptr;
  if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
      EVP_PKEY_fromdata(context.get(), &raw, selection, params.get()) != 1) {
    return TQ_KEYSTORE_FAILED;
  }
  EvpPkeyPtr key(raw);
  TQBytes encoded = selection == EVP_PKEY_KEYPAIR ? Der(i2d_PrivateKey, key.get())
                                                  : Der(i2d_PublicKey, key.get());
  if (encoded.empty()) {
    return TQ_KEYSTORE_FAILED;
  }
  *der = std::move(encoded);
  return 0;
}

}  // namespace

bool RsaComponent(EVP_PKEY* key, const char* name, TQBytes* out) {
  BIGNUM* number = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &number) != 1) {
    return false;
  }
  // OpenSSL allocated the number because the pointer passed in was null, so it must be freed here.
  BignumPtr owned(number);
  *out = BignumBytes(number);
  return true;
}

bool RsaPrivateValues(EVP_PKEY* key, std::vector<TQBytes>* values) {
  // Old content is dropped and one empty slot made per part; a public key fills n and e, then
  // fails at index 2, leaving the rest empty.
  values->assign(std::size(kRsaPrivateParts), {});
  for (std::size_t i = 0; i < values->size(); ++i) {
    if (!RsaComponent(key, kRsaPrivateParts[i].parameter, &(*values)[i])) {
      return false;
    }
  }
  return true;
}

int RsaPrivateKeyDer(const std::vector<TQBytes>& values, TQBytes* der) {
  std::vector<const char*> names;
  for (const RsaPart& part : kRsaPrivateParts) {
    names.push_back(part.parameter);
  }
  return RsaDer(names, values, EVP_PKEY_KEYPAIR, der);
}

int RsaPublicKeyDer(const TQBytes& modulus, const TQBytes& exponent, TQBytes* der) {
  return RsaDer({OSSL_PKEY_PARAM_RSA_N, OSSL_PKEY_PARAM_RSA_E}, {modulus, exponent},
                EVP_PKEY_PUBLIC_KEY, der);
}

int UnwrapRsaPrivateKey(const TQBytes& wrapped, const unsigned char (&secret)[32],
                        const unsigned char (&iv)[16], TQBytes* der) {
  // Decryption may write up to one block more than its input, so 32 wrapped bytes get a 48-byte
  // buffer.
  TQBytes pkcs8(wrapped.size() + sizeof(iv));
  int plain_length = 0;
  int final_length = 0;
  EvpCipherCtxPtr context(EVP_CIPHER_CTX_new());
  const bool opened =
      context && EVP_DecryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, secret, iv) == 1 &&
      EVP_DecryptUpdate(context.get(), pkcs8.data(), &plain_length, wrapped.data(),
                        static_cast<int>(wrapped.size())) == 1 &&
      EVP_DecryptFinal_ex(context.get(), pkcs8.data() + plain_length, &final_length) == 1;
  if (!opened) {
    // The update step may already have written plaintext before the final padding check fails.
    OPENSSL_cleanse(pkcs8.data(), pkcs8.size());
    return TQ_KEYSTORE_FAILED;
  }
  const unsigned char* cursor = pkcs8.data();
  Pkcs8PrivKeyInfoPtr info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &cursor, plain_length + final_length));
  // Parsing has copied what it needs, so the buffer can be wiped here whether or not it succeeded,
  // before any return.
  OPENSSL_cleanse(pkcs8.data(), pkcs8.size());
  EvpPkeyPtr private_key(info ? EVP_PKCS82PKEY(info.get()) : nullptr);
  // A failed parse also ends here, as a null key.
  if (!private_key || EVP_PKEY_get_base_id(private_key.get()) != EVP_PKEY_RSA) {
    return TQ_KEYSTORE_FAILED;
  }
  TQBytes encoded = Der(i2d_PrivateKey, private_key.get());
  if (encoded.empty()) {
    return TQ_KEYSTORE_FAILED;
  }
  *der = std::move(encoded);
  return 0;
}

}  // namespace tq::keystore
