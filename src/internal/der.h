// SPDX-License-Identifier: Apache-2.0
// DER encodings through OpenSSL's i2d functions, which are called twice: once for the length and
// once to write into a buffer of that size.
#ifndef TQ_INTERNAL_DER_H
#define TQ_INTERNAL_DER_H

#include <openssl/crypto.h>

#include <cstddef>
#include <type_traits>

#include "TQCryptoLib.h"

namespace tq {

// Der returns the DER encoding that |encode| (an i2d function) gives |object|, or nothing when
// the encoding fails. |T| is taken from |encode| alone, so an i2d function that takes its object
// without const (i2d_re_X509_REQ_tbs, which re-encodes what it is given) fits as well.
template <typename T>
TQBytes Der(int (*encode)(T*, unsigned char**), std::type_identity_t<T>* object) {
  const int length = encode(object, nullptr);
  if (length <= 0) {
    return {};
  }
  TQBytes der(static_cast<std::size_t>(length));
  unsigned char* cursor = der.data();
  if (encode(object, &cursor) != length) {
    return {};
  }
  return der;
}

// EncodeBase64Der sets |*out| to the Base64 text of the DER encoding of |object|; returns
// TQ_ERR_BAD_DATA when the encoding fails. The DER between the two is wiped, since the object may
// be a private key.
template <typename T>
int EncodeBase64Der(int (*encode)(T*, unsigned char**), std::type_identity_t<T>* object,
                    TQBytes* out) {
  TQBytes der = Der(encode, object);
  if (der.empty()) {
    return TQ_ERR_BAD_DATA;
  }
  const int rc = TQBase64Encode(&der, out);
  OPENSSL_cleanse(der.data(), der.size());
  return rc;
}

}  // namespace tq

#endif  // TQ_INTERNAL_DER_H
