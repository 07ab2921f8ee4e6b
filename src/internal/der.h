// DER encodings through OpenSSL's i2d functions, which are called twice: once for the length and
// once to write into a buffer of that size.
#ifndef TQ_INTERNAL_DER_H
#define TQ_INTERNAL_DER_H

#include <cstddef>

#include "TQCryptoLib.h"

namespace tq {

// Der returns the DER encoding that |encode| (an i2d function) gives |object|, or nothing when
// the encoding fails.
template <typename T>
TQBytes Der(int (*encode)(const T*, unsigned char**), const T* object) {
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
// TQ_ERR_BAD_DATA when the encoding fails.
template <typename T>
int EncodeBase64Der(int (*encode)(const T*, unsigned char**), const T* object, TQBytes* out) {
  const TQBytes der = Der(encode, object);
  if (der.empty()) {
    return TQ_ERR_BAD_DATA;
  }
  return TQBase64Encode(&der, out);
}

}  // namespace tq

#endif  // TQ_INTERNAL_DER_H
