// SPDX-License-Identifier: Apache-2.0
// RSA with PKCS#1 v1.5 padding on short byte strings, with keys in the library's encodings.
#include <string>
#include <utility>

#include "TQCryptoLib.h"
#include "internal/guard.h"
#include "internal/ossl_ptr.h"
#include "internal/password.h"
#include "internal/rsa_key.h"
#include "internal/rsa_ops.h"

namespace tq {
namespace {

using RawOperation = int (*)(EVP_PKEY*, const std::uint8_t*, std::size_t, int, TQBytes*);
using Base64KeyDecoder = int (*)(const TQBytes&, EvpPkeyPtr*);

int Run(RawOperation operation, EVP_PKEY* key, const TQBytes& data, TQBytes* out) {
  TQBytes result;
  if (const int rc = operation(key, data.data(), data.size(), 0, &result)) {
    return rc;
  }
  *out = std::move(result);
  return TQ_OK;
}

// WithBase64Key runs |operation| with the key that |decode| reads from |key_text|.
int WithBase64Key(Base64KeyDecoder decode, RawOperation operation, const TQBytes* key_text,
                  const TQBytes* data, TQBytes* out) {
  if (key_text == nullptr || data == nullptr || out == nullptr) {
    return TQ_ERR_INVALID_ARG;
  }
  CryptInit();
  EvpPkeyPtr key;
  decode(*key_text, &key);  // always TQ_OK; an unreadable key leaves |key| empty
  if (!key) {
    return TQ_ERR_BAD_KEY;
  }
  return Run(operation, key.get(), *data, out);
}

// WithPemKey runs |operation| with the PEM |key_text| read with |password|.
int WithPemKey(RawOperation operation, const TQBytes* key_text, const std::string* password,
               const TQBytes* data, TQBytes* out) {
  if (key_text == nullptr || password == nullptr || data == nullptr || out == nullptr) {
    return TQ_ERR_INVALID_ARG;
  }
  CryptInit();
  EvpPkeyPtr key;
  if (const int rc = DecodePriKey(std::string(key_text->begin(), key_text->end()),
                                  CutPassword(*password, kPasswordBuffer1024), &key)) {
    return rc;
  }
  return Run(operation, key.get(), *data, out);
}

}  // namespace
}  // namespace tq

int TQRSAPubKeyEncrypt(const TQBytes* public_key, const TQBytes* data, int /*unused*/,
                       TQBytes* out) {
  return tq::Guarded([&] {
    return tq::WithBase64Key(tq::DecodePubKeyEX, tq::PublicEncrypt, public_key, data, out);
  });
}

int TQRSAPriKeyDecrypt(const TQBytes* private_key, const TQBytes* data, int /*unused*/,
                       TQBytes* out) {
  return tq::Guarded([&] {
    return tq::WithBase64Key(tq::DecodePriKeyEX, tq::PrivateDecrypt, private_key, data, out);
  });
}

int TQpublicKey_encrypt(const TQBytes* public_key, const TQBytes* data, int /*unused*/,
                        TQBytes* out) {
  return tq::Guarded([&] {
    return tq::WithBase64Key(tq::DecodePubKey, tq::PublicEncrypt, public_key, data, out);
  });
}

int TQprivateKey_decrypt(const TQBytes* key, const std::string* password, const TQBytes* data,
                         int /*unused*/, TQBytes* out) {
  return tq::Guarded([&] { return tq::WithPemKey(tq::PrivateDecrypt, key, password, data, out); });
}

int TQprivateKey_encrypt(const TQBytes* key, const std::string* password, const TQBytes* data,
                         int /*unused*/, TQBytes* out) {
  return tq::Guarded([&] { return tq::WithPemKey(tq::PrivateEncrypt, key, password, data, out); });
}
