// SPDX-License-Identifier: Apache-2.0
// PKCS#7 signed data around a signature made beforehand: the SignedData is assembled field by
// field and never signs anything itself, so the signature may come from any key store.
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include "TQCryptoLib.h"
#include "internal/cert_fields.h"
#include "internal/der.h"
#include "internal/guard.h"
#include "internal/ossl_ptr.h"
#include "internal/rsa_ops.h"

namespace tq {
namespace {

using Pkcs7Ptr = OsslPtr<PKCS7, PKCS7_free>;
using SignerInfoPtr = OsslPtr<PKCS7_SIGNER_INFO, PKCS7_SIGNER_INFO_free>;

// Only this bit of the flags means something: the content is left out of the SignedData.
constexpr int kDetachedFlag = 0x4000;

// SetAlgorithm sets |algorithm| to |nid| with NULL parameters, as every identifier here has.
bool SetAlgorithm(X509_ALGOR* algorithm, int nid) {
  ASN1_OBJECT* object = OBJ_nid2obj(nid);
  return object != nullptr && X509_ALGOR_set0(algorithm, object, V_ASN1_NULL, nullptr) == 1;
}

// NewSignerInfo is version 1, issuer and serial of |cert|, the digest and the certificate key's
// type with NULL parameters, no attributes, and |signature| as the encrypted digest.
SignerInfoPtr NewSignerInfo(X509* cert, const EVP_MD* md, const TQBytes& signature) {
  SignerInfoPtr info(PKCS7_SIGNER_INFO_new());
  EVP_PKEY* public_key = X509_get0_pubkey(cert);
  if (!info || public_key == nullptr || ASN1_INTEGER_set(info->version, 1) != 1 ||
      X509_NAME_set(&info->issuer_and_serial->issuer, X509_get_issuer_name(cert)) != 1) {
    return nullptr;
  }
  ASN1_INTEGER* serial = ASN1_INTEGER_dup(X509_get0_serialNumber(cert));
  if (serial == nullptr) {
    return nullptr;
  }
  ASN1_INTEGER_free(info->issuer_and_serial->serial);
  info->issuer_and_serial->serial = serial;
  if (!SetAlgorithm(info->digest_alg, EVP_MD_get_type(md)) ||
      !SetAlgorithm(info->digest_enc_alg, EVP_PKEY_get_base_id(public_key)) ||
      ASN1_STRING_set(info->enc_digest, signature.data(), static_cast<int>(signature.size())) !=
          1) {
    return nullptr;
  }
  return info;
}

// SetContent puts |content| into the inner data content as its OCTET STRING.
bool SetContent(PKCS7* signed_data, const TQBytes& content) {
  ASN1_OCTET_STRING* octets = ASN1_OCTET_STRING_new();
  if (octets == nullptr ||
      ASN1_OCTET_STRING_set(octets, content.data(), static_cast<int>(content.size())) != 1) {
    ASN1_OCTET_STRING_free(octets);
    return false;
  }
  PKCS7* inner = signed_data->d.sign->contents;
  ASN1_OCTET_STRING_free(inner->d.data);
  inner->d.data = octets;
  return true;
}

// AssembleSignedData fills |signed_data| (type signedData, data content) with the signer, the
// certificate and, unless detached, the content. Returns TQ_OK or TQ_ERR_FAILED.
int AssembleSignedData(PKCS7* signed_data, X509* cert, const EVP_MD* md, const TQBytes& signature,
                       const TQBytes& content, bool detached) {
  SignerInfoPtr info = NewSignerInfo(cert, md, signature);
  // PKCS7_add_signer also enters the digest, with NULL parameters, into digestAlgorithms.
  if (!info || PKCS7_add_signer(signed_data, info.get()) != 1) {
    return TQ_ERR_FAILED;
  }
  info.release();  // owned by signed_data now
  if (PKCS7_add_certificate(signed_data, cert) != 1) {
    return TQ_ERR_FAILED;
  }
  if (detached) {
    // Only the content type remains.
    return PKCS7_set_detached(signed_data, 1) == 1 ? TQ_OK : TQ_ERR_FAILED;
  }
  return SetContent(signed_data, content) ? TQ_OK : TQ_ERR_FAILED;
}

int ComposePkcs7(const TQBytes& signature, const TQBytes& cert_der, const TQBytes& content,
                 int flags, int digest_type, TQBytes* out) {
  CryptInit();
  X509Ptr cert = ParseCertificate(cert_der);
  if (!cert) {
    return TQ_ERR_BAD_DATA;
  }
  Pkcs7Ptr signed_data(PKCS7_new());
  if (!signed_data || X509_get0_pubkey(cert.get()) == nullptr ||
      PKCS7_set_type(signed_data.get(), NID_pkcs7_signed) != 1 ||
      PKCS7_content_new(signed_data.get(), NID_pkcs7_data) != 1) {
    return TQ_ERR_NO_MEMORY;
  }
  const EVP_MD* md = DigestFor(digest_type, UnlistedDigest::kSha256);
  if (const int rc = AssembleSignedData(signed_data.get(), cert.get(), md, signature, content,
                                        (flags & kDetachedFlag) != 0)) {
    return rc;
  }
  return EncodeBase64Der(i2d_PKCS7, signed_data.get(), out);
}

int PureSignEx(const TQBytes* key, const std::string* password, const TQBytes* data, int flags,
               int digest_type, TQBytes* out) {
  const int rc = PureSignWithFileKey(key, password, data, flags, digest_type, out);
  if (rc != TQ_ERR_BAD_KEY) {
    return rc;
  }
  return PureSignWithKeyID(key, password, data, flags, digest_type, out);
}

// SignAndCompose signs |content| and sets |*out| to the SignedData text around the signature and
// the certificate that |cert_der| delivers. The certificate is asked for only once the signature
// is made, so a key that does not sign is reported before anything about the certificate.
template <typename CertSource>
int SignAndCompose(const TQBytes* key, const std::string* password, const TQBytes* content,
                   int flags, int digest_type, CertSource cert_der, TQBytes* out) {
  if (out == nullptr) {
    return TQ_ERR_INVALID_ARG;
  }
  TQBytes signature;
  if (const int rc = PureSignEx(key, password, content, flags, digest_type, &signature)) {
    return rc;
  }
  TQBytes cert;
  if (const int rc = cert_der(&cert)) {
    return rc;
  }
  TQBytes text;
  if (const int rc = ComposePkcs7(signature, cert, *content, flags, digest_type, &text)) {
    return rc;
  }
  *out = std::move(text);
  return TQ_OK;
}

}  // namespace
}  // namespace tq

int TQPureSignEx(const TQBytes* key, const std::string* password, const TQBytes* data, int flags,
                 int digest_type, TQBytes* out) {
  return tq::Guarded([&]() -> int {
    if (out == nullptr) {
      return TQ_ERR_INVALID_ARG;
    }
    TQBytes signature;
    if (const int rc = tq::PureSignEx(key, password, data, flags, digest_type, &signature)) {
      return rc;
    }
    *out = std::move(signature);
    return TQ_OK;
  });
}

int TQComposePKCS7(const TQBytes* signature, const TQBytes* cert, const TQBytes* content, int flags,
                   int digest_type, TQBytes* out) {
  return tq::Guarded([&]() -> int {
    if (signature == nullptr || cert == nullptr || content == nullptr || out == nullptr) {
      return TQ_ERR_INVALID_ARG;
    }
    TQBytes text;
    if (const int rc = tq::ComposePkcs7(*signature, *cert, *content, flags, digest_type, &text)) {
      return rc;
    }
    *out = std::move(text);
    return TQ_OK;
  });
}

int TQSign2(const TQBytes* key, const std::string* password, const TQBytes* cert,
            const TQBytes* content, int flags, int digest_type, TQBytes* out) {
  return tq::Guarded([&]() -> int {
    return tq::SignAndCompose(
        key, password, content, flags, digest_type,
        [&](TQBytes* cert_der) {
          return cert != nullptr ? TQBase64Decode(cert, cert_der) : TQ_ERR_INVALID_ARG;
        },
        out);
  });
}

int TQSignEx(const TQBytes* key, const std::string* password, const TQBytes* content, int flags,
             int digest_type, TQBytes* out) {
  return tq::Guarded([&]() -> int {
    return tq::SignAndCompose(
        key, password, content, flags, digest_type,
        [&](TQBytes* cert_der) { return TQGetCertificateEx(key, password, 0, cert_der); }, out);
  });
}

int TQSign(const TQBytes* key, const TQBytes* content, int flags, TQBytes* out) {
  return TQSignEx(key, nullptr, content, flags, TQ_DIGEST_SHA1, out);
}
