// SPDX-License-Identifier: Apache-2.0
// Self-signed certificates for the crypto tests: a key's own certificate is all that signing,
// enveloping and PKCS#12 tests need of a certificate.
#ifndef ORV_TESTS_CRYPTO_TEST_CERTIFICATES_H
#define ORV_TESTS_CRYPTO_TEST_CERTIFICATES_H

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "TQCryptoLib.h"
#include "internal/ossl_ptr.h"

namespace test_certificates {

// SelfSigned returns a version 3 certificate of |key| issued to and by |common_name|, valid
// from now for a day and signed with SHA-256.
inline tq::X509Ptr SelfSigned(EVP_PKEY* key, const char* common_name, long serial) {
  tq::X509Ptr cert(X509_new());
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
  X509_set_pubkey(cert.get(), key);
  X509_sign(cert.get(), key, EVP_sha256());
  return cert;
}

inline TQBytes Der(const X509* cert) {
  unsigned char* der = nullptr;
  const int length = i2d_X509(cert, &der);
  TQBytes bytes(der, der + (length > 0 ? length : 0));
  OPENSSL_free(der);
  return bytes;
}

}  // namespace test_certificates

#endif  // ORV_TESTS_CRYPTO_TEST_CERTIFICATES_H
