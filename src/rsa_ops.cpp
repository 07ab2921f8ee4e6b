// SPDX-License-Identifier: Apache-2.0
#include "internal/rsa_ops.h"

#include <openssl/core_names.h>
#include <openssl/objects.h>
#include <openssl/params.h>
#include <openssl/x509.h>

#include "internal/der.h"
#include "internal/guard.h"
#include "internal/password.h"
#include "internal/rsa_key.h"

namespace tq {

const EVP_MD* DigestFor(int digest_type, UnlistedDigest unlisted) {
  switch (digest_type) {
    case TQ_DIGEST_MD5:
      return EVP_md5();
    case TQ_DIGEST_SHA1:
      return EVP_sha1();
    case TQ_DIGEST_SHA224:
      return EVP_sha224();
    case TQ_DIGEST_SHA256:
      return EVP_sha256();
    case TQ_DIGEST_SHA384:
      return EVP_sha384();
    case TQ_DIGEST_SHA512:
      return EVP_sha512();
    default:
      return unlisted == UnlistedDigest::kSha1 ? EVP_sha1() : EVP_sha256();
  }
}

namespace {

// Digest sets |*out| to the one-pass digest of |length| bytes at |data|.
int Digest(const EVP_MD* md, const std::uint8_t* data, std::size_t length, TQBytes* out) {
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (md == nullptr || EVP_Digest(data, length, value, &size, md, nullptr) != 1) {
    return TQ_ERR_FAILED;
  }
  out->assign(value, value + size);
  return TQ_OK;
}

// EncodeDigestInfo sets |*out| to the DER DigestInfo (RFC 8017 section 9.2) naming |md| with an
// explicit NULL parameter around |digest|. Returns TQ_ERR_FAILED when the digest has no object
// identifier.
int EncodeDigestInfo(const EVP_MD* md, const TQBytes& digest, TQBytes* out) {
  const ASN1_OBJECT* oid = md != nullptr ? OBJ_nid2obj(EVP_MD_get_type(md)) : nullptr;
  if (oid == nullptr || OBJ_length(oid) == 0) {
    return TQ_ERR_FAILED;
  }
  X509SigPtr info(X509_SIG_new());
  if (!info) {
    return TQ_ERR_NO_MEMORY;
  }
  X509_ALGOR* algorithm = nullptr;
  ASN1_OCTET_STRING* value = nullptr;
  X509_SIG_getm(info.get(), &algorithm, &value);
  if (X509_ALGOR_set0(algorithm, OBJ_dup(oid), V_ASN1_NULL, nullptr) != 1 ||
      ASN1_OCTET_STRING_set(value, digest.data(), static_cast<int>(digest.size())) != 1) {
    return TQ_ERR_NO_MEMORY;
  }
  TQBytes der = Der(i2d_X509_SIG, info.get());
  if (der.empty()) {
    return TQ_ERR_FAILED;
  }
  *out = std::move(der);
  return TQ_OK;
}

// ModulusBytes is k, the RSA modulus length in bytes.
int ModulusBytes(EVP_PKEY* key) { return EVP_PKEY_get_size(key); }

bool IsRsaKey(const EVP_PKEY* key) { return key != nullptr && EVP_PKEY_is_a(key, "RSA"); }

// Where an OpenSSL build answers a failed PKCS#1 v1.5 decryption with random bytes instead of an
// error, ask for the error: callers tell a wrong key by the failure.
void RequestExplicitRejection(EVP_PKEY_CTX* ctx) {
  unsigned int off = 0;
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_uint("rsa_pkcs1_implicit_rejection", &off),
      OSSL_PARAM_construct_end(),
  };
  EVP_PKEY_CTX_set_params(ctx, params);
}

enum class RsaOperation { kPublicEncrypt, kPrivateEncrypt, kPrivateDecrypt };

// RunRsa runs one raw RSA operation with PKCS#1 v1.5 padding. Returns false on any failure.
bool RunRsa(RsaOperation operation, EVP_PKEY* key, const std::uint8_t* data, std::size_t length,
            TQBytes* out) {
  EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  if (!ctx) {
    return false;
  }
  int init = 0;
  switch (operation) {
    case RsaOperation::kPublicEncrypt:
      init = EVP_PKEY_encrypt_init(ctx.get());
      break;
    case RsaOperation::kPrivateEncrypt:
      // A signature context without a digest is the raw private-key operation with
      // block-type-1 padding over the input as it stands.
      init = EVP_PKEY_sign_init(ctx.get());
      break;
    case RsaOperation::kPrivateDecrypt:
      init = EVP_PKEY_decrypt_init(ctx.get());
      break;
  }
  if (init <= 0 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0) {
    return false;
  }
  if (operation == RsaOperation::kPrivateDecrypt) {
    RequestExplicitRejection(ctx.get());
  }
  std::size_t size = out->size();
  int rc = 0;
  switch (operation) {
    case RsaOperation::kPublicEncrypt:
      rc = EVP_PKEY_encrypt(ctx.get(), out->data(), &size, data, length);
      break;
    case RsaOperation::kPrivateEncrypt:
      rc = EVP_PKEY_sign(ctx.get(), out->data(), &size, data, length);
      break;
    case RsaOperation::kPrivateDecrypt:
      rc = EVP_PKEY_decrypt(ctx.get(), out->data(), &size, data, length);
      break;
  }
  if (rc <= 0) {
    return false;
  }
  out->resize(size);
  return true;
}

int RawRsa(RsaOperation operation, EVP_PKEY* key, const std::uint8_t* data, std::size_t length,
           TQBytes* out) {
  if (!IsRsaKey(key)) {
    return TQ_ERR_BAD_KEY;
  }
  const int failure = operation == RsaOperation::kPrivateDecrypt ? TQ_ERR_DECRYPT : TQ_ERR_ENCRYPT;
  const int k = ModulusBytes(key);
  if (k <= 0 || (data == nullptr && length > 0)) {
    return failure;
  }
  TQBytes result(static_cast<std::size_t>(k));
  if (!RunRsa(operation, key, data, length, &result)) {
    return failure;
  }
  *out = std::move(result);
  return TQ_OK;
}

// DigestInfoFits is the size rule of the signing and padding operations: the DigestInfo may be
// at most one byte longer than |limit| (the buffer holds limit + 1 bytes).
bool DigestInfoFits(std::size_t digest_info_length, long long limit) {
  return static_cast<long long>(digest_info_length) - 1 <= limit;
}

}  // namespace

int PrivateSign(EVP_PKEY* key, const std::uint8_t* data, std::size_t length, int digest_type,
                TQBytes* out) {
  if (!IsRsaKey(key)) {
    return TQ_ERR_BAD_KEY;
  }
  const EVP_MD* md = DigestFor(digest_type, UnlistedDigest::kSha256);
  TQBytes digest;
  int rc = Digest(md, data, length, &digest);
  if (rc != TQ_OK) {
    return rc;
  }
  TQBytes digest_info;
  rc = EncodeDigestInfo(md, digest, &digest_info);
  if (rc != TQ_OK) {
    return rc;
  }
  if (!DigestInfoFits(digest_info.size(), ModulusBytes(key))) {
    return TQ_ERR_INVALID_ARG;
  }
  return PrivateEncrypt(key, digest_info.data(), digest_info.size(), 0, out);
}

int PublicEncrypt(EVP_PKEY* key, const std::uint8_t* data, std::size_t length, int /*unused*/,
                  TQBytes* out) {
  return RawRsa(RsaOperation::kPublicEncrypt, key, data, length, out);
}

int PrivateEncrypt(EVP_PKEY* key, const std::uint8_t* data, std::size_t length, int /*unused*/,
                   TQBytes* out) {
  return RawRsa(RsaOperation::kPrivateEncrypt, key, data, length, out);
}

int PrivateDecrypt(EVP_PKEY* key, const std::uint8_t* data, std::size_t length, int /*unused*/,
                   TQBytes* out) {
  return RawRsa(RsaOperation::kPrivateDecrypt, key, data, length, out);
}

int PureSignWithFileKey(const TQBytes* key, const std::string* password, const TQBytes* data,
                        int /*flags*/, int digest_type, TQBytes* out) {
  if (key == nullptr || password == nullptr || data == nullptr || out == nullptr) {
    return TQ_ERR_BAD_KEY;
  }
  CryptInit();
  const std::string pem(key->begin(), key->end());
  EvpPkeyPtr private_key;
  int rc = DecodePriKey(pem, CutPassword(*password, kPasswordBuffer1024), &private_key);
  if (rc != TQ_OK) {
    return rc;
  }
  return PrivateSign(private_key.get(), data->data(), data->size(), digest_type, out);
}

}  // namespace tq

int TQHash(const TQBytes* data, int digest_type, TQBytes* out) {
  return tq::Guarded([&]() -> int {
    if (data == nullptr || out == nullptr) {
      return TQ_ERR_INVALID_ARG;
    }
    return tq::Digest(tq::DigestFor(digest_type, tq::UnlistedDigest::kSha1), data->data(),
                      data->size(), out);
  });
}

int TQHashData(const TQBytes* data, int digest_type, int capacity, TQBytes* out) {
  return tq::Guarded([&]() -> int {
    if (data == nullptr || out == nullptr) {
      return TQ_ERR_INVALID_ARG;
    }
    const EVP_MD* md = tq::DigestFor(digest_type, tq::UnlistedDigest::kSha1);
    TQBytes digest;
    int rc = tq::Digest(md, data->data(), data->size(), &digest);
    if (rc != TQ_OK) {
      return rc;
    }
    TQBytes digest_info;
    rc = tq::EncodeDigestInfo(md, digest, &digest_info);
    if (rc != TQ_OK) {
      return rc;
    }
    if (!tq::DigestInfoFits(digest_info.size(), capacity)) {
      return TQ_ERR_INVALID_ARG;
    }
    *out = std::move(digest_info);
    return TQ_OK;
  });
}

int TQHashPadding(const TQBytes* key, const std::string* password, const TQBytes* digest,
                  int digest_type, TQBytes* out) {
  return tq::Guarded([&]() -> int {
    CryptInit();
    if (key == nullptr || password == nullptr || digest == nullptr || out == nullptr) {
      return TQ_ERR_INVALID_ARG;
    }
    // The value is wrapped as given, whatever its length: the caller has already hashed.
    TQBytes digest_info;
    int rc = tq::EncodeDigestInfo(tq::DigestFor(digest_type, tq::UnlistedDigest::kSha1), *digest,
                                  &digest_info);
    if (rc != TQ_OK) {
      return rc;
    }
    const std::string pem(key->begin(), key->end());
    tq::EvpPkeyPtr private_key;
    rc = tq::DecodePriKey(pem, tq::CutPassword(*password, tq::kPasswordBuffer1024), &private_key);
    if (rc != TQ_OK) {
      return rc;
    }
    if (!tq::DigestInfoFits(digest_info.size(), tq::ModulusBytes(private_key.get()))) {
      return TQ_ERR_INVALID_ARG;
    }
    *out = std::move(digest_info);
    return TQ_OK;
  });
}
