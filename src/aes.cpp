// SPDX-License-Identifier: Apache-2.0
// Block padding and the AES entry points over the library's own Rijndael. Each call runs on a
// cipher state of its own, so calls from several threads never meet.
#include <openssl/crypto.h>

#include "TQCryptoLib.h"
#include "internal/guard.h"
#include "internal/rijndael.h"

namespace {

constexpr std::size_t kBlock = blocklen;

bool HasPadding(int flags) { return (flags & TQ_PADDING) != 0; }

bool IsAesKeyLength(std::size_t length) { return length == 16 || length == 24 || length == 32; }

// PaddedCopy is |data| followed by n bytes of value n, n from 1 to 16, when padding is on.
TQBytes PaddedCopy(const TQBytes& data, int flags) {
  TQBytes padded;
  if (!HasPadding(flags)) {
    padded = data;
    return padded;
  }
  const std::size_t pad = kBlock - data.size() % kBlock;
  padded.reserve(data.size() + pad);
  padded.assign(data.begin(), data.end());
  padded.insert(padded.end(), pad, static_cast<std::uint8_t>(pad));
  return padded;
}

// UnpaddedLength checks the padding of |data| and sets |*length| to the length without it.
// Empty data is refused with or without padding: there is no block to open.
int UnpaddedLength(const TQBytes& data, int flags, std::size_t* length) {
  if (data.empty() || data.size() % kBlock != 0) {
    return TQ_ERR_BAD_DATA;
  }
  if (!HasPadding(flags)) {
    *length = data.size();
    return TQ_OK;
  }
  // The last byte counts as a signed byte: 0x80 and above are negative and never valid.
  const auto pad = static_cast<std::int8_t>(data.back());
  if (pad < 0 || pad > static_cast<int>(kBlock)) {
    return TQ_ERR_BAD_DATA;
  }
  const std::size_t n = static_cast<std::size_t>(pad);
  for (std::size_t i = 1; i < n; ++i) {
    if (data[data.size() - 1 - i] != data.back()) {
      return TQ_ERR_BAD_DATA;
    }
  }
  *length = data.size() - n;
  return TQ_OK;
}

bool ValidKeyAndIv(const TQBytes& key, const TQBytes& iv) {
  return IsAesKeyLength(key.size()) && iv.size() >= kBlock;
}

}  // namespace

int AddPadding(const TQBytes* data, int flags, TQBytes* out) {
  return tq::Guarded([&]() -> int {
    if (data == nullptr || out == nullptr) {
      return TQ_ERR_INVALID_ARG;
    }
    TQBytes padded = PaddedCopy(*data, flags);
    *out = std::move(padded);
    return TQ_OK;
  });
}

int RemovePadding(const TQBytes* data, int flags, TQBytes* out) {
  return tq::Guarded([&]() -> int {
    if (data == nullptr || out == nullptr) {
      return TQ_ERR_INVALID_ARG;
    }
    std::size_t length = 0;
    if (const int rc = UnpaddedLength(*data, flags, &length); rc != TQ_OK) {
      return rc;
    }
    TQBytes plain(data->begin(), data->begin() + static_cast<std::ptrdiff_t>(length));
    *out = std::move(plain);
    return TQ_OK;
  });
}

int AES_Encrypt(const TQBytes* key, const TQBytes* iv, const TQBytes* data, int flags, int mode,
                TQBytes* out) {
  return tq::Guarded([&]() -> int {
    if (key == nullptr || iv == nullptr || data == nullptr || out == nullptr ||
        !ValidKeyAndIv(*key, *iv)) {
      return TQ_ERR_INVALID_ARG;
    }
    // Without padding a trailing partial block could not be enciphered: refuse rather than
    // hand back data that is partly in the clear.
    if (!HasPadding(flags) && data->size() % kBlock != 0) {
      return TQ_ERR_BAD_DATA;
    }
    TQBytes buffer = PaddedCopy(*data, flags);
    tq::Rijndael cipher;
    cipher.MakeKey(key->data(), iv->data(), static_cast<int>(key->size()), blocklen);
    cipher.Encrypt(buffer.data(), buffer.data(), buffer.size(), mode);
    *out = std::move(buffer);
    return TQ_OK;
  });
}

int AES_Decrypt(const TQBytes* key, const TQBytes* iv, const TQBytes* data, int flags, int mode,
                TQBytes* out) {
  return tq::Guarded([&]() -> int {
    if (key == nullptr || iv == nullptr || data == nullptr || out == nullptr ||
        !ValidKeyAndIv(*key, *iv)) {
      return TQ_ERR_INVALID_ARG;
    }
    if (data->empty() || data->size() % kBlock != 0) {
      return TQ_ERR_BAD_DATA;
    }
    TQBytes buffer(data->size());
    tq::Rijndael cipher;
    cipher.MakeKey(key->data(), iv->data(), static_cast<int>(key->size()), blocklen);
    cipher.Decrypt(data->data(), buffer.data(), buffer.size(), mode);
    std::size_t length = 0;
    if (const int rc = UnpaddedLength(buffer, flags, &length); rc != TQ_OK) {
      OPENSSL_cleanse(buffer.data(), buffer.size());
      return rc;
    }
    buffer.resize(length);
    *out = std::move(buffer);
    return TQ_OK;
  });
}

int TQaes_cbc_encrypt(const TQBytes* key, const TQBytes* iv, const TQBytes* data, int /*unused*/,
                      TQBytes* out) {
  return AES_Encrypt(key, iv, data, TQ_PADDING, TQ_MODE_CBC, out);
}

int TQaes_cbc_decrypt(const TQBytes* key, const TQBytes* iv, const TQBytes* data, int /*unused*/,
                      TQBytes* out) {
  return AES_Decrypt(key, iv, data, TQ_PADDING, TQ_MODE_CBC, out);
}
