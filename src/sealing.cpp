// SPDX-License-Identifier: Apache-2.0
// Password sealing: AES-128-CBC over the library's own cipher, the key the MD5 digest of the
// password and the IV all zero. The format has no salt, so equal inputs seal to equal bytes;
// peers that open these seals expect exactly that.
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "TQCryptoLib.h"
#include "internal/guard.h"
#include "internal/password.h"

namespace {

const TQBytes kZeroIv(blocklen, 0);

// SealKey sets |*key| to the MD5 digest of |password| cut to the 1024-byte buffer.
int SealKey(const std::string& password, TQBytes* key) {
  std::string cut = tq::CutPassword(password, tq::kPasswordBuffer1024);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  const int ok = EVP_Digest(cut.data(), cut.size(), digest, &size, EVP_md5(), nullptr);
  OPENSSL_cleanse(cut.data(), cut.size());
  if (ok != 1) {
    return TQ_ERR_FAILED;
  }
  key->assign(digest, digest + size);
  OPENSSL_cleanse(digest, sizeof(digest));
  return TQ_OK;
}

using AesFunction = int (*)(const TQBytes*, const TQBytes*, TQBytes*);

int WithPassword(AesFunction aes, const std::string* password, const TQBytes* data, TQBytes* out) {
  return tq::Guarded([&]() -> int {
    if (data == nullptr || out == nullptr) {
      return TQ_ERR_INVALID_ARG;
    }
    if (password == nullptr) {
      TQBytes copy = *data;
      *out = std::move(copy);
      return TQ_OK;
    }
    CryptInit();
    TQBytes key;
    int rc = SealKey(*password, &key);
    if (rc == TQ_OK) {
      rc = aes(&key, data, out);
    }
    OPENSSL_cleanse(key.data(), key.size());
    return rc;
  });
}

}  // namespace

int AESEncrypt(const TQBytes* key, const TQBytes* data, TQBytes* out) {
  return AES_Encrypt(key, &kZeroIv, data, TQ_PADDING, TQ_MODE_CBC, out);
}

int AESDecrypt(const TQBytes* key, const TQBytes* data, TQBytes* out) {
  return AES_Decrypt(key, &kZeroIv, data, TQ_PADDING, TQ_MODE_CBC, out);
}

int EncryptWithPasswd(const std::string* password, const TQBytes* data, TQBytes* out) {
  return WithPassword(AESEncrypt, password, data, out);
}

int DecryptWithPasswd(const std::string* password, const TQBytes* data, TQBytes* out) {
  return WithPassword(AESDecrypt, password, data, out);
}
